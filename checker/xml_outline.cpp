#include "xml_outline.h"

#include "xml/xml_document.h"
#include "xml/xml_scan.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using xmlscan::Token;
using xmlscan::TokenKind;
using xmlscan::Word;

bool isWord(const char* text, const Word& word, const char* what) {
    return !word.quoted && static_cast<std::size_t>(word.length) == std::strlen(what) &&
           std::memcmp(text + word.start, what, word.length) == 0;
}

// The start tag's attributes, by the words the reader's attribute lookup walks: after the
// tag name, quoted words are values, '=' joins, and an unquoted word that begins with '>',
// '/' or '?' ends the walk.
void readAttributes(const char* text, const Token& tag, OutlineElement& element) {
    std::int32_t offset = tag.start + 1;
    Word word;
    if (!xmlscan::nextWord(text, offset, word)) return;
    element.name.assign(text + word.start, word.length);

    std::vector<Word> words;
    const std::int32_t tagEnd = tag.start + tag.length - 1;  // its '>'
    while (xmlscan::nextWord(text, offset, word) && word.start <= tagEnd) {
        const char first = text[word.start];
        if (!word.quoted && (first == '>' || first == '/' || first == '?')) {
            const bool atEnd = word.start == tagEnd || (first == '/' && word.start + 1 == tagEnd);
            if (!atEnd) element.unreadRest = word.start;
            break;
        }
        words.push_back(word);
    }

    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& name = words[i];
        if (name.quoted || isWord(text, name, "=")) continue;  // a value without a name
        OutlineAttribute attribute;
        attribute.name.assign(text + name.start, name.length);
        attribute.offset = name.start;
        const bool joined = i + 1 < words.size() && isWord(text, words[i + 1], "=");
        if (joined && i + 2 < words.size() && words[i + 2].quoted) {
            attribute.form = OutlineAttribute::Form::Quoted;
            i += 2;
        } else if (joined && i + 2 < words.size() && !isWord(text, words[i + 2], "=")) {
            attribute.form = OutlineAttribute::Form::Unquoted;
            // The value as written runs on over the words that touch it (C:\x is three).
            std::size_t last = i + 2;
            while (last + 1 < words.size() && !words[last + 1].quoted &&
                   !isWord(text, words[last + 1], "=") &&
                   words[last + 1].start == words[last].start + words[last].length)
                ++last;
            const std::int32_t end = words[last].start + words[last].length;
            attribute.writtenValue.assign(text + words[i + 2].start, end - words[i + 2].start);
            i = last;
        } else {
            attribute.form = OutlineAttribute::Form::NoValue;
            if (joined) ++i;
        }
        for (const OutlineAttribute& earlier : element.attributes)
            if (earlier.name == attribute.name) attribute.repeated = true;
        element.attributes.push_back(attribute);
    }
}

// The reader's answers for the element it stands on and, in step with the outline, for
// every element below it: each child is found by its name from the one before it.
void takeReaderAnswers(XmlDocument& document, OutlineElement& element) {
    for (const OutlineAttribute& attribute : element.attributes)
        element.readerValues.push_back(document.getAttribute(attribute.name.c_str()));
    element.data = document.getData();
    if (element.children.empty()) return;
    document.intoElement();
    for (OutlineElement& child : element.children) {
        if (!document.findElement(child.name.c_str())) break;
        takeReaderAnswers(document, child);
    }
    document.outOfElement();
}

// A file of two- or four-byte characters, by its byte-order mark or, without one, by a
// zero byte beside its first '<'; empty for a file of single bytes.
std::string wideEncodingOf(const std::string& bytes) {
    auto startsWith = [&bytes](const char* head, std::size_t length) {
        return bytes.size() >= length && bytes.compare(0, length, head, length) == 0;
    };
    if (startsWith("\xFF\xFE\0\0", 4)) return "UTF-32 (little-endian)";
    if (startsWith("\0\0\xFE\xFF", 4)) return "UTF-32 (big-endian)";
    if (startsWith("\xFF\xFE", 2) || startsWith("<\0", 2)) return "UTF-16 (little-endian)";
    if (startsWith("\xFE\xFF", 2) || startsWith("\0<", 2)) return "UTF-16 (big-endian)";
    return std::string();
}

} // namespace

const OutlineAttribute* OutlineElement::firstAttribute(const char* attributeName) const {
    for (const OutlineAttribute& attribute : attributes)
        if (attribute.name == attributeName) return &attribute;
    return nullptr;
}

std::string OutlineElement::value(const char* attributeName) const {
    for (std::size_t i = 0; i < attributes.size() && i < readerValues.size(); ++i)
        if (attributes[i].name == attributeName) return readerValues[i];
    return std::string();
}

namespace {

HANDLE openToLook(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}
HANDLE openToLook(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The file's size and its first bytes (enough to tell its encoding), without reading the
// rest; nothing when it cannot be opened (the reader then says why).
template <typename Char>
void lookAtFile(const Char* path, std::uint64_t& size, std::string& head) {
    size = 0;
    head.clear();
    const HANDLE file = openToLook(path);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER length{};
    if (GetFileSizeEx(file, &length)) size = static_cast<std::uint64_t>(length.QuadPart);
    char bytes[4];
    DWORD read = 0;
    if (ReadFile(file, bytes, sizeof bytes, &read, nullptr)) head.assign(bytes, read);
    CloseHandle(file);
}

} // namespace

// The reader reads the file once; a file too large for it is not read at all. The outline
// works on the reader's own text, so that no second copy of a large file is held.
bool XmlOutline::load(const std::string& path) {
    std::string head;
    lookAtFile(path.c_str(), size_, head);
    XmlDocument document;
    const bool parsed = document.load(path.c_str());
    return build(document, parsed, head);
}

bool XmlOutline::load(const std::wstring& path) {
    std::string head;
    lookAtFile(path.c_str(), size_, head);
    XmlDocument document;
    const bool parsed = document.load(path.c_str());
    return build(document, parsed, head);
}

std::string XmlOutline::tooLargeText() const {
    return "it is " + std::to_string(size_) + " bytes, and kelmora reads no file larger than " +
           std::to_string(XmlDocument::largestFile()) + " bytes";
}

bool XmlOutline::build(XmlDocument& document, bool parsed, const std::string& head) {
    parsed_ = parsed;
    read_ = document.stage() != XmlDocument::Stage::NotRead;
    errorText_ = document.errorText();
    errorPlaces_ = document.errorPlaces();
    root_ = OutlineElement();
    wideEncoding_ = wideEncodingOf(head);
    // The file's bytes up to the first NUL, as the reader takes them.
    const std::string& bytes = document.text();
    lineStarts_.assign(1, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') lineStarts_.push_back(static_cast<std::int32_t>(i + 1));
    if (!parsed_) return false;

    // The elements, token by token as the reader's parse meets them. Below kMaxDepth levels
    // (far deeper than any file of the plug-in is read) elements are only counted, so that
    // neither the outline's walks nor its destruction run out of stack.
    constexpr std::size_t kMaxDepth = 64;
    const char* text = bytes.c_str();
    std::vector<OutlineElement*> open;
    std::size_t unrecordedOpen = 0;
    bool haveRoot = false;
    Token token;
    std::string message;
    for (std::int32_t offset = 0;; offset = token.start + token.length) {
        xmlscan::scanToken(text, offset, token, message);
        if (token.kind == TokenKind::EndOfText || token.kind == TokenKind::Error) break;
        if (token.kind == TokenKind::StartTag && (unrecordedOpen > 0 || open.size() == kMaxDepth)) {
            if (!token.emptyElement) ++unrecordedOpen;
        } else if (token.kind == TokenKind::EndTag && unrecordedOpen > 0) {
            --unrecordedOpen;
        } else if (token.kind == TokenKind::StartTag) {
            OutlineElement* element = nullptr;
            if (open.empty()) {
                if (haveRoot) break;  // the reader accepts no second root
                haveRoot = true;
                element = &root_;
            } else {
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            element->offset = token.start;
            readAttributes(text, token, *element);
            if (!token.emptyElement) open.push_back(element);
        } else if (token.kind == TokenKind::EndTag && !open.empty()) {
            open.pop_back();
        }
    }

    document.resetPosition();
    if (document.findElement(root_.name.c_str())) takeReaderAnswers(document, root_);
    return true;
}

void XmlOutline::position(std::int32_t offset, int& line, int& column) const {
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t index = static_cast<std::size_t>(after - lineStarts_.begin()) - 1;
    line = static_cast<int>(index) + 1;
    column = static_cast<int>(offset - lineStarts_[index]) + 1;
}

std::string XmlOutline::whyNotParsed() const {
    if (wideEncoding_.empty()) return errorTextWithPositions();
    return "it is saved as " + wideEncoding_ +
           ", but kelmora reads a file as single bytes up to the first zero byte: save it as "
           "ANSI or UTF-8 (the reader says: " + errorTextWithPositions() + ")";
}

std::string XmlOutline::errorTextWithPositions() const {
    // Each place the reader names, after its own words for it.
    std::string result;
    std::size_t from = 0;
    for (const std::int32_t place : errorPlaces_) {
        const std::string named = "offset " + std::to_string(place);
        std::size_t at = errorText_.find(named, from);
        // "offset 1" is no part of "offset 12".
        while (at != std::string::npos && at + named.size() < errorText_.size() &&
               std::isdigit(static_cast<unsigned char>(errorText_[at + named.size()])))
            at = errorText_.find(named, at + 1);
        if (at == std::string::npos) continue;
        const std::size_t end = at + named.size();
        int line = 0;
        int column = 0;
        position(place, line, column);
        result.append(errorText_, from, end - from);
        result += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
        from = end;
    }
    result.append(errorText_, from, std::string::npos);
    return result;
}
