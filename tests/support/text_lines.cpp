/*
 * Splits captured text in stages: rowsOf takes the lines from linesOf, cuts each with fieldsOf and
 * keeps those of the wanted kind.
 */
#include "support/text_lines.h"

#include <sstream>

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    // The rest after the last tab is always a field, so "a\t" gives "a" and "", and an empty line
    // gives one empty field.
    fields.push_back(line.substr(start));
    return fields;
}

std::vector<std::vector<std::string>> rowsOf(const std::string& output, const std::string& kind) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOf(output)) {
        std::vector<std::string> fields = fieldsOf(line);
        // A line with nothing but the kind is skipped.
        if (fields.size() > 1 && fields[0] == kind) {
            fields.erase(fields.begin());
            rows.push_back(fields);
        }
    }
    return rows;
}
