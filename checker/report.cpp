/*
 * Prints the checker's lines to stdout, with control bytes spelled out so that each call gives one
 * line. Problems and warnings are counted as they are printed, and quiet mode silences only
 * info().
 */
#include "report.h"

#include "xml_outline.h"

#include <cstdio>

Place::Place(std::string file, const XmlOutline& outline, std::int32_t offset)
    : path(std::move(file)) {
    // A negative offset leaves line at 0, so placedLine() prints the path alone.
    if (offset >= 0) outline.position(offset, line, column);
}

namespace {

// One report line is one line of output: control bytes (a line break inside a quoted
// text) are shown by name.
std::string visible(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be spelled out as
        // control bytes.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20) shown += c;
        else if (c == '\n') shown += "{LF}";
        else if (c == '\r') shown += "{CR}";
        else if (c == '\t') shown += "{TAB}";
        else {
            // Byte 0x1B becomes {0x1B}: six characters and the terminator fit.
            char code[8];
            std::snprintf(code, sizeof code, "{0x%02X}", byte);
            shown += code;
        }
    }
    return shown;
}

} // namespace

void Report::info(int depth, const std::string& text) {
    if (quiet_) return;
    // The empty string is padded to the width, so depth 2 gives four spaces.
    std::printf("%*s%s\n", 2 * depth, "", visible(text).c_str());
}

namespace {

void placedLine(const char* kind, const Place& place, const std::string& text) {
    const std::string path = visible(place.path);
    if (place.line > 0)
        std::printf("%s: %s:%d:%d: %s\n", kind, path.c_str(), place.line, place.column,
                    visible(text).c_str());
    else
        std::printf("%s: %s: %s\n", kind, path.c_str(), visible(text).c_str());
}

} // namespace

void Report::problem(const Place& place, const std::string& text) {
    ++problems_;
    placedLine("problem", place, text);
}

void Report::warning(const Place& place, const std::string& text) {
    ++warnings_;
    placedLine("warning", place, text);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string numbered(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
