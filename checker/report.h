// What the checker prints: information lines (left out with --quiet), problem lines (what
// the plug-in will ignore or fail on) and warning lines (what it takes as written, though
// the game will hardly get what was meant); problems and warnings name their place, so
// that each stands on its own in quiet output.
#ifndef KELMORA_CHECKER_REPORT_H
#define KELMORA_CHECKER_REPORT_H

#include <cstdint>
#include <string>

class XmlOutline;

// Where a problem is: a file, and a line and column in it when known.
struct Place {
    std::string path;
    int line = 0;  // 0: the file as a whole
    int column = 0;

    Place() = default;
    explicit Place(std::string file) : path(std::move(file)) {}
    // The line and column of a byte offset of the outline's text; offset < 0: the file.
    Place(std::string file, const XmlOutline& outline, std::int32_t offset);
};

class Report {
public:
    explicit Report(bool quiet) : quiet_(quiet) {}

    // An information line, indented by depth steps.
    void info(int depth, const std::string& text);
    // "problem: <path>:<line>:<column>: <text>".
    void problem(const Place& place, const std::string& text);
    // "warning: <path>:<line>:<column>: <text>"; does not change the exit code.
    void warning(const Place& place, const std::string& text);

    int problems() const { return problems_; }
    int warnings() const { return warnings_; }
    bool quiet() const { return quiet_; }

private:
    bool quiet_;
    int problems_ = 0;
    int warnings_ = 0;
};

// Formatting helpers for the lines.
std::string quoted(const std::string& text);  // "text"
std::string numbered(long long count, const char* one, const char* many);  // "1 entry", "2 entries"

#endif
