/*
 * Words the problems found when an element of a data file is set against what its reader takes:
 * attributes and elements it passes over, and numbers stored differently from how they were
 * written. The methods send their findings to the shared report, each with its place in the file,
 * and return nothing. Where a name misses a known one by letter case alone, caseHint adds the
 * right spelling.
 */
#include "element_checks.h"

#include "selectors/decimal_text.h"

#include <cctype>
#include <cstdint>

namespace {

bool sameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, so a name that is just the beginning of the other does not match.
    return i == a.size() && b[i] == '\0';
}

bool isKnown(const std::string& name, const Names& known) {
    for (const char* k : known)
        if (name == k) return true;
    return false;
}

} // namespace

std::string caseHint(const std::string& written, const Names& known) {
    // An exact match is passed over, so a hint is given for a difference in case: kelmora against
    // KELMORA brings one. The text starts with a space because callers append it to their
    // sentence.
    for (const char* k : known)
        if (written != k && sameIgnoringCase(written, k))
            return std::string(" (names are case-sensitive: ") + k + ")";
    return std::string();
}

void ElementChecks::attributes(const OutlineElement& element, const std::string& label,
                               const Names& known) const {
    // An attribute gets at most one message, the first that fits, so an unknown name is reported
    // as unknown even when it is also repeated or unquoted.
    for (const OutlineAttribute& attribute : element.attributes) {
        const std::string& name = attribute.name;
        const Place place = at(attribute.offset);
        if (!isKnown(name, known)) {
            report_.problem(place, label + ": attribute " + name + " is not read by " + reader_ +
                                       ", ignored" + caseHint(name, known));
        } else if (attribute.repeated) {
            report_.problem(place, label + ": attribute " + name +
                                       " is written again: only the first one is read");
        } else if (attribute.form == OutlineAttribute::Form::Unquoted) {
            report_.problem(place, label + ": " + name + "=" + attribute.writtenValue +
                                       " has no quotes, so it reads as empty and is ignored: write " +
                                       name + "=\"" + attribute.writtenValue + "\"");
        } else if (attribute.form == OutlineAttribute::Form::NoValue) {
            report_.problem(place, label + ": attribute " + name + " has no =\"value\", ignored");
        }
    }
    // A negative offset means the reader got through the whole tag.
    if (element.unreadRest >= 0)
        report_.problem(at(element.unreadRest),
                        label + ": the rest of the tag from here is not read (the reader stops "
                                "at a / or ? inside a tag)");
}

void ElementChecks::skipped(const OutlineElement& element, const std::string& reason) const {
    report_.problem(at(element), "element " + element.name + " is not read: " + reason);
}

void ElementChecks::unknown(const OutlineElement& element, const std::string& parent,
                            const Names& known) const {
    report_.problem(at(element), "element " + element.name + " in " + parent + " is not read by " +
                                     reader_ + ", skipped" + caseHint(element.name, known));
}

void ElementChecks::number(const Place& place, const std::string& what, const std::string& text,
                           long long stored, int bits) const {
    // The selectors' own reading; where it ends shows what was read.
    const DecimalReading reading = readDecimal(text);
    // White space after the number is skipped, so "12 " brings no complaint while "12a" does.
    std::size_t rest = reading.used;
    while (rest < text.size() && std::isspace(static_cast<unsigned char>(text[rest]))) ++rest;
    const std::string shown = what + " " + quoted(text);
    if (reading.used == 0) {
        report_.problem(place, shown + " is not a number and reads as 0");
        return;
    }
    if (rest < text.size()) {
        report_.problem(place, shown + " reads as " + std::to_string(reading.value) +
                                   " (the number ends at " + quoted(std::string(1, text[rest])) + ")");
    }
    // This can follow the message above: text after the number and a value out of range are
    // reported separately.
    if (reading.outOfRange) {
        report_.problem(place, shown + " is beyond the 32-bit range and is stored as " +
                                   std::to_string(stored));
    } else if (bits < 32 && reading.stored(bits) != static_cast<std::uint32_t>(reading.value)) {
        // With 8 bits the highest value is 255; 300 is reported because its low 8 bits are 44, and
        // so is -1.
        const long highest = (1L << bits) - 1;
        report_.problem(place, shown + " does not fit 0 to " + std::to_string(highest) +
                                   ": only its low " + std::to_string(bits) +
                                   " bits are kept, " + std::to_string(stored));
    }
}
