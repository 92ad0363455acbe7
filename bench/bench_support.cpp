/*
 * Makes the archives the benchmarks run on, splits a program's output into fields, and turns the
 * times of many rounds into the figures a report prints. The functions share no state.
 * formatRatioRange joins the three statistics through formatRatio, and since each statistic gives
 * 0 for an empty series, a report can be printed even without rounds.
 */
#include "bench_support.h"

#include "support/afs_archive.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace bench {

std::string archiveBytes(const std::vector<std::uint32_t>& sizes, bool tocOnly) {
    if (tocOnly) return testarchive::afsTableOfContents(sizes);
    std::vector<std::string> entries;
    for (std::uint32_t i = 0; i < sizes.size(); ++i) entries.emplace_back(sizes[i], entryByte(i));
    return testarchive::afsArchive(entries);
}

std::vector<std::vector<std::string>> taggedLines(const std::string& output, const std::string& tag) {
    std::vector<std::vector<std::string>> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Output in Windows text mode ends its lines with a carriage return and a newline; the
        // return left by getline would otherwise stick to the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::istringstream fieldsIn(line);
        for (std::string field; std::getline(fieldsIn, field, '\t');) fields.push_back(field);
        if (!fields.empty() && fields[0] == tag) found.push_back(fields);
    }
    return found;
}

// Takes a copy to sort, so the caller's series keeps its round order.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count gives the mean of the middle two: 1, 2, 4, 10 gives 3.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double smallest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string formatTime(double nanoseconds) {
    char text[32];
    // Differences can be negative, so the unit goes by magnitude: -2500 prints as "-2.50 us".
    if (nanoseconds >= 1e6 || nanoseconds <= -1e6)
        std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    else if (nanoseconds >= 1e3 || nanoseconds <= -1e3)
        std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
    return text;
}

std::string formatRatio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ratio);
    return text;
}

std::string formatRatioRange(const std::vector<double>& ratios) {
    return formatRatio(median(ratios)) + " (" + formatRatio(smallest(ratios)) + " .. " +
           formatRatio(largest(ratios)) + ")";
}

} // namespace bench
