// The checks that every XML file of the plug-in shares: attributes and elements that its
// reader passes over, and numbers that do not read as written.
#ifndef KELMORA_CHECKER_ELEMENT_CHECKS_H
#define KELMORA_CHECKER_ELEMENT_CHECKS_H

#include "report.h"
#include "xml_outline.h"

#include <string>
#include <vector>

using Names = std::vector<const char*>;

// " (names are case-sensitive: Stadium)" when written differs from a known name only in
// case; empty otherwise.
std::string caseHint(const std::string& written, const Names& known);

class ElementChecks {
public:
    // reader: who reads the file, for the messages ("StadiumSelector", "kelmora").
    ElementChecks(Report& report, const XmlOutline& outline, std::string path, std::string reader)
        : report_(report), outline_(outline), path_(std::move(path)), reader_(std::move(reader)) {}

    Place at(std::int32_t offset) const { return Place(path_, outline_, offset); }
    Place at(const OutlineElement& element) const { return at(element.offset); }
    const std::string& path() const { return path_; }
    Report& report() const { return report_; }

    // Reports every attribute of the element that the reader passes over: names it does not
    // read, unquoted values, words without a value, repeats, and a tag read only in part.
    // label names the element in the messages ("stadium 3").
    void attributes(const OutlineElement& element, const std::string& label,
                    const Names& known) const;

    // An element that is not read, with the reason.
    void skipped(const OutlineElement& element, const std::string& reason) const;
    // An element of a name that the reader does not read where it stands.
    void unknown(const OutlineElement& element, const std::string& parent, const Names& known) const;

    // A number as the plug-in converts it (decimal, leading white space and a sign allowed,
    // up to the first non-digit): reports a text that does not read whole, or a value that
    // the field of bits bits does not hold. stored: what the field holds afterwards.
    void number(const Place& place, const std::string& what, const std::string& text,
                long long stored, int bits) const;

private:
    Report& report_;
    const XmlOutline& outline_;
    std::string path_;
    std::string reader_;
};

#endif
