// Reading what the stand-in game printed or a log file holds: lines without their line
// ends, tab-separated fields, and the rows of one kind of output line.
#ifndef KELMORA_TESTS_SUPPORT_TEXT_LINES_H
#define KELMORA_TESTS_SUPPORT_TEXT_LINES_H

#include <string>
#include <vector>

// The lines of text, each without its "\n" or "\r\n".
std::vector<std::string> linesOf(const std::string& text);
std::vector<std::string> fieldsOf(const std::string& line);
// The lines whose first field is kind, split into fields without that one.
std::vector<std::vector<std::string>> rowsOf(const std::string& output, const std::string& kind);

#endif
