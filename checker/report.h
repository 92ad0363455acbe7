// What the checker prints. Summary lines (what each module will do, per archive the files
// taken, overridden and passed over), detail lines (file by file and entry by entry),
// problem lines (what the plug-in will ignore or fail on) and warning lines (what it takes
// as written, though the game will hardly get what was meant); problems and warnings name
// their place, so that each stands on its own. The lines are kept until print(): by
// default the summary comes first, then the problems and warnings, then the verdict; the
// full listing gives every line where it arose.
#ifndef KELMORA_CHECKER_REPORT_H
#define KELMORA_CHECKER_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

enum class Listing {
    Quiet,    // the problems and warnings, then the verdict
    Summary,  // the summary lines, then the problems and warnings, then the verdict
    Full,     // every line where it arose, then the verdict
};

class Report {
public:
    explicit Report(Listing listing) : listing_(listing) {}

    // A summary line, indented by depth steps. Returns the line's number, for amend().
    std::size_t info(int depth, const std::string& text);
    // Gives a summary line its final text, once what it sums up is known.
    void amend(std::size_t line, int depth, const std::string& text);
    // A line of the full listing only: one file, one entry, one record.
    void detail(int depth, const std::string& text);
    // "problem: <path>:<line>:<column>: <text>".
    void problem(const Place& place, const std::string& text);
    // "warning: <path>:<line>:<column>: <text>"; does not change the exit code.
    void warning(const Place& place, const std::string& text);

    int problems() const { return problems_; }
    int warnings() const { return warnings_; }

    // Writes the lines that the listing shows, and the verdict line last.
    void print() const;
    // The one-line verdict: "no problems: ..." or "2 problems: ...", with the warnings.
    std::string verdict() const;

private:
    enum class Kind { Summary, Detail, Finding };
    struct Line {
        Kind kind;
        std::string text;
    };
    Listing listing_;
    std::vector<Line> lines_;
    int problems_ = 0;
    int warnings_ = 0;
    int details_ = 0;
};

// Formatting helpers for the lines.
std::string quoted(const std::string& text);  // "text"
std::string numbered(long long count, const char* one, const char* many);  // "1 entry", "2 entries"

#endif
