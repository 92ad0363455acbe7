// A parsed XML file as the checker looks at it: every element with its name, its place and
// every attribute written in its start tag, read with the plug-in's own reader (its token
// and word scanners, and its answers for attribute values and element texts). The plug-in
// itself only asks for what it knows; the outline also shows what it passes over.
#ifndef KELMORA_CHECKER_XML_OUTLINE_H
#define KELMORA_CHECKER_XML_OUTLINE_H

#include "xml/xml_document.h"

#include <cstdint>
#include <string>
#include <vector>

struct OutlineAttribute {
    enum class Form {
        Quoted,    // name="value"
        Unquoted,  // name=value: the reader answers the empty text for it
        NoValue,   // a word with no = and value after it
    };
    std::string name;
    std::int32_t offset = 0;
    Form form = Form::Quoted;
    std::string writtenValue;  // the unquoted word, for Form::Unquoted
    bool repeated = false;     // an earlier attribute of the tag has the same name
};

struct OutlineElement {
    std::string name;         // the start tag's first word, as the reader matches it
    std::int32_t offset = 0;  // of its '<'
    std::vector<OutlineAttribute> attributes;
    // Offset of the word at which the reader stops reading the tag's attributes before the
    // tag's end ('/' or '?' inside the tag); -1 when it reads the whole tag.
    std::int32_t unreadRest = -1;
    std::vector<OutlineElement> children;

    // The reader's answers (XmlDocument::getAttribute, XmlDocument::getData).
    std::vector<std::string> readerValues;  // per attribute, for its name
    std::string data;

    // The reader's value for the attribute name; empty when not written.
    std::string value(const char* attributeName) const;
    const OutlineAttribute* firstAttribute(const char* attributeName) const;
};

class XmlOutline {
public:
    // Reads the file with the plug-in's reader; true when it parses (the outline is then
    // built). errorText() is the reader's message either way.
    bool load(const std::string& path);
    // The same for a path in wide characters.
    bool load(const std::wstring& path);

    bool parsed() const { return parsed_; }
    // The file was read, whether it parses or not.
    bool read() const { return read_; }
    // The file is larger than the reader reads (XmlDocument::largestFile): it was not read.
    bool tooLarge() const { return size_ > XmlDocument::largestFile(); }
    // Why, in words: "it is N bytes, and kelmora reads no file larger than M bytes".
    std::string tooLargeText() const;
    const std::string& errorText() const { return errorText_; }
    // The reader's message with "(line L, column C)" after every offset the reader says it names.
    std::string errorTextWithPositions() const;
    // Where the reader stopped; -1 when its message names no place.
    std::int32_t errorOffset() const { return errorPlaces_.empty() ? -1 : errorPlaces_.front(); }
    // "UTF-16 (little-endian)" and the like for a file saved in two- or four-byte
    // characters, which the reader takes as single bytes up to the first zero byte; empty
    // for a file of single bytes.
    const std::string& wideEncoding() const { return wideEncoding_; }
    // Why the file does not parse, for a problem line: the reader's message with positions,
    // led by the encoding when the file was saved in wide characters.
    std::string whyNotParsed() const;

    // The root element; valid when parsed.
    const OutlineElement& root() const { return root_; }

    // Line and column (from 1, the column in bytes) of a byte offset of the text.
    void position(std::int32_t offset, int& line, int& column) const;

private:
    // The outline of the document's text, as the reader read it; head: the file's first bytes.
    bool build(XmlDocument& document, bool parsed, const std::string& head);

    std::uint64_t size_ = 0;  // of the file, as found before it was read
    std::string errorText_;
    std::vector<std::int32_t> errorPlaces_;  // the reader's, in its message's order
    std::string wideEncoding_;
    bool parsed_ = false;
    bool read_ = false;
    OutlineElement root_;
    std::vector<std::int32_t> lineStarts_;
};

#endif
