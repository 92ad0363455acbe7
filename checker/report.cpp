/*
 * Collects output lines in memory and prints them together, followed by a verdict. The listing
 * mode acts twice: as lines are added it decides which are kept, and in print it decides whether
 * findings stay where they arose or move below the summary. Problems and warnings are kept and
 * counted in every mode, so the verdict does not depend on it.
 */
#include "report.h"

#include "xml_outline.h"

#include <cstdio>

Place::Place(std::string file, const XmlOutline& outline, std::int32_t offset)
    : path(std::move(file)) {
    // A negative offset stands for no position, and the outline is not asked.
    if (offset >= 0) outline.position(offset, line, column);
}

namespace {

// One report line is one line of output: control bytes (a line break inside a quoted
// text) are shown by name.
std::string visible(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the test below, so
        // accented ANSI letters would come out as codes.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20) shown += c;
        else if (c == '\n') shown += "{LF}";
        else if (c == '\r') shown += "{CR}";
        else if (c == '\t') shown += "{TAB}";
        else {
            char code[8];
            std::snprintf(code, sizeof code, "{0x%02X}", byte);
            shown += code;
        }
    }
    return shown;
}

std::string indented(int depth, const std::string& text) {
    return std::string(2 * static_cast<std::size_t>(depth), ' ') + visible(text);
}

std::string placedLine(const char* kind, const Place& place, const std::string& text) {
    std::string line = std::string(kind) + ": " + visible(place.path) + ":";
    // Without a line number the text follows the path directly: "problem: a.xml: text" against
    // "problem: a.xml:3:7: text".
    if (place.line > 0) line += std::to_string(place.line) + ":" + std::to_string(place.column) + ":";
    return line + " " + visible(text);
}

} // namespace

std::size_t Report::info(int depth, const std::string& text) {
    // Nothing is stored here, so the index returned is one past the end, and a later finding may
    // come to occupy it.
    if (listing_ == Listing::Quiet) return lines_.size();
    lines_.push_back({Kind::Summary, indented(depth, text)});
    return lines_.size() - 1;
}

void Report::amend(std::size_t line, int depth, const std::string& text) {
    // The kind test keeps an index handed out in quiet mode from overwriting a finding.
    if (line < lines_.size() && lines_[line].kind == Kind::Summary) lines_[line].text = indented(depth, text);
}

void Report::detail(int depth, const std::string& text) {
    // Counted even when the line is dropped, because print tells the reader how many more --list
    // would show.
    ++details_;
    if (listing_ == Listing::Full) lines_.push_back({Kind::Detail, indented(depth, text)});
}

void Report::problem(const Place& place, const std::string& text) {
    ++problems_;
    lines_.push_back({Kind::Finding, placedLine("problem", place, text)});
}

void Report::warning(const Place& place, const std::string& text) {
    ++warnings_;
    lines_.push_back({Kind::Finding, placedLine("warning", place, text)});
}

std::string Report::verdict() const {
    const std::string warnings =
        warnings_ ? " (" + numbered(warnings_, "warning", "warnings") + ": taken as written, but see what they say)"
                  : std::string();
    if (problems_ == 0) return "no problems: kelmora takes everything as written" + warnings;
    return numbered(problems_, "problem", "problems") + ": kelmora will ignore or fail on what they name" + warnings;
}

void Report::print() const {
    // The summary keeps its order and the findings follow it; the full listing keeps
    // every line where it arose.
    const bool grouped = listing_ != Listing::Full;
    for (const Line& line : lines_)
        if (!grouped || line.kind == Kind::Summary) std::printf("%s\n", line.text.c_str());
    if (grouped)
        for (const Line& line : lines_)
            if (line.kind == Kind::Finding) std::printf("%s\n", line.text.c_str());
    std::printf("%s\n", verdict().c_str());
    if (listing_ == Listing::Summary && details_ > 0)
        std::printf("(%s more with --list: the listing file by file and entry by entry)\n",
                    numbered(details_, "line", "lines").c_str());
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string numbered(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
