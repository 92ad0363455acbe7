#include "xml/xml_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "xml/xml_scan.h"

using xmlscan::Token;
using xmlscan::TokenKind;

namespace {

// The packed tag lengths of an element record.
constexpr std::uint32_t kStartTagLengthLimit = 1u << 22;
constexpr std::uint32_t kEndTagLengthLimit = 1u << 10;

// Nothing is masked here, so parse has to refuse tags at or over the limits first; a longer start
// tag would spill into the end tag's bits. Lengths 12 and 7 pack to 12 + 7 * 4194304 = 29360140,
// from which the mask gives back 12 and the shift 7.
std::uint32_t packTagLengths(std::int32_t startTag, std::int32_t endTag) {
    return static_cast<std::uint32_t>(startTag) | (static_cast<std::uint32_t>(endTag) << 22);
}
std::int32_t startTagLength(std::uint32_t packed) {
    return static_cast<std::int32_t>(packed & (kStartTagLengthLimit - 1));
}
std::int32_t endTagLength(std::uint32_t packed) { return static_cast<std::int32_t>(packed >> 22); }

// Offsets and lengths are signed 32-bit: a longer text cannot be indexed.
constexpr std::size_t kTextLengthLimit = INT32_MAX;

}  // namespace

// Parsing an empty document allocates the first records, which puts record 0 in place for the
// cursor methods. The parse returns false, and errorText() reads "Empty document" until something
// is loaded.
XmlDocument::XmlDocument() { setDocument(nullptr); }

XmlDocument::~XmlDocument() = default;

// 65538 is segment 1, place 2. The index is not checked and must be below capacity_.
XmlDocument::ElementRecord& XmlDocument::record(std::int32_t index) {
    return segments_[index >> kSegmentShift][index & (kSegmentRecords - 1)];
}

const XmlDocument::ElementRecord& XmlDocument::record(std::int32_t index) const {
    return segments_[index >> kSegmentShift][index & (kSegmentRecords - 1)];
}

// Replaces at most the last segment and appends at most one, so records in full segments stay
// where they are, while references into the last one can become invalid. From 8 records, a request
// for 100000 enlarges segment 0 to 65536 and adds segment 1 with 34464; a request for 200000 stops
// at 131072.
void XmlDocument::growStore(std::int32_t n) {
    if (n == 0) n = nextFreeIndex_ + nextFreeIndex_ / 2;
    if (capacity_ >= n) return;
    const std::int32_t last = capacity_ == 0 ? 0 : (capacity_ - 1) >> kSegmentShift;
    std::int32_t segment = (n - 1) >> kSegmentShift;
    if (segment > last + 1) {  // one growth adds at most one segment, and fills it
        segment = last + 1;
        n = (last + 2) * kSegmentRecords;
    }
    // Room for the pointer is made first, so the push_back below does not reallocate. As capacity_
    // changes last, an allocation that throws leaves the old records reachable under the old
    // capacity.
    if (static_cast<std::size_t>(segment) >= segments_.capacity())
        segments_.reserve(2 * static_cast<std::size_t>(segment) + 4);

    const std::int32_t lastHeld = capacity_ - last * kSegmentRecords;
    auto resized = [](const ElementRecord* old, std::int32_t held, std::int32_t size) {
        std::unique_ptr<ElementRecord[]> records(new ElementRecord[size]());
        if (old) std::memcpy(records.get(), old, sizeof(ElementRecord) * held);
        return records;
    };
    // The last segment is filled up before another follows, or the shift and mask in record()
    // would lead past its end.
    if (segment > last && lastHeld < kSegmentRecords)
        segments_[last] = resized(segments_[last].get(), lastHeld, kSegmentRecords);
    const std::int32_t size = n - segment * kSegmentRecords;
    if (segment == last && !segments_.empty()) {
        segments_[last] = resized(segments_[last].get(), lastHeld, size);
    } else {
        segments_.push_back(resized(nullptr, 0, size));
    }
    capacity_ = n;
}

std::int32_t XmlDocument::takeIndex() {
    if (nextFreeIndex_ == capacity_) growStore();
    const std::int32_t index = nextFreeIndex_++;
    // Records are reused from one parse to the next, so the links of an earlier document are wiped
    // here.
    record(index) = ElementRecord{};
    return index;
}

bool XmlDocument::load(const char* path) { return loadOpened(std::fopen(path, "rb")); }

#ifdef _WIN32
bool XmlDocument::load(const wchar_t* path) { return loadOpened(_wfopen(path, L"rb")); }
#endif

bool XmlDocument::loadOpened(std::FILE* file) {
    // Whatever fails (no memory, a size the text cannot hold) fails like any unreadable
    // file: the reader runs inside the game's process, under the loader lock, where an
    // escaping exception would end it or skip every module after this one.
    try {
        return readFile(file) && parse();
    } catch (...) {
        return failOutOfMemory();
    }
}

bool XmlDocument::failOutOfMemory() {
    std::string().swap(text_);
    if (capacity_ > 0) record(0) = ElementRecord{};
    nextFreeIndex_ = 1;
    resetPosition();
    errorText_ = "Out of memory";
    stage_ = Stage::NotRead;
    errorPlaces_.clear();
    return false;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// The file's size by seeking to its end, in 64 bits: a 32-bit position wraps or fails for
// files of 2 GiB and more. -1 when the file cannot seek.
std::int64_t sizeBySeeking(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    const std::int64_t size = _ftelli64(file);
    // Seeking back is part of success, because the read that follows starts at the current
    // position.
    return size >= 0 && _fseeki64(file, 0, SEEK_SET) == 0 ? size : -1;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const std::int64_t size = ftello(file);
    return size >= 0 && fseeko(file, 0, SEEK_SET) == 0 ? size : -1;
#endif
}

}  // namespace

bool XmlDocument::readFile(std::FILE* opened) {
    // Closed on every way out of here, an exception's included.
    OpenFile file(opened);
    stage_ = Stage::NotRead;
    errorPlaces_.clear();
    if (!file) {
        errorText_ = std::strerror(errno);
        return false;
    }
    const std::int64_t size = sizeBySeeking(file.get());
    if (size < 0) {
        errorText_ = std::strerror(errno);
        return false;
    }
    if (static_cast<std::uint64_t>(size) > largestFile()) {
        errorText_ = "File too large";
        return false;
    }

    text_.clear();
    std::size_t read = 0;
    if (size != 0) {
        text_.resize(static_cast<std::size_t>(size));
        read = std::fread(&text_[0], 1, text_.size(), file.get());
        text_.resize(read);  // a file that shrank since its size was taken: what was read
    }
    file.reset();
    text_.resize(std::strlen(text_.c_str()));  // the first NUL ends the document

    const std::string prefix =
        read < static_cast<std::size_t>(size) ? xmlscan::formatText("%d of ", static_cast<int>(read)) : "";
    errorText_ = xmlscan::formatText("%s%d bytes", prefix.c_str(), static_cast<int>(size));
    return true;
}

std::uint64_t XmlDocument::largestFile() {
    const std::uint64_t held = std::string().max_size();
    return held < kTextLengthLimit - 1 ? held : kTextLengthLimit - 1;
}

bool XmlDocument::setDocument(const char* text) {
    try {
        text_ = text ? text : "";
        // parse would otherwise take a message left from an earlier load for a size message and
        // put it before its own.
        errorText_.clear();
        return parse();
    } catch (...) {
        return failOutOfMemory();
    }
}

bool XmlDocument::parse() {
    const std::string remembered = errorText_;
    errorText_.clear();
    resetPosition();
    if (text_.size() < kTextLengthLimit)
        growStore(static_cast<std::int32_t>(text_.size() / 64) + 8);
    nextFreeIndex_ = 1;

    std::string message;
    std::vector<std::int32_t> places;  // the offsets message names, in its order
    bool parsed = false;
    if (text_.empty()) {
        message = "Empty document";
    } else if (text_.size() >= kTextLengthLimit) {
        message = "Document too large";
    } else {
        const char* text = text_.c_str();
        record(0) = ElementRecord{};
        // Open start tags, and above them the token being read.
        std::vector<Token> stack;
        stack.reserve(6);
        stack.emplace_back();
        std::int32_t depth = 0;
        std::int32_t parent = 0;
        std::int32_t root = 0;
        std::int32_t offset = 0;
        for (;;) {
            Token& token = stack[depth];
            xmlscan::scanToken(text, offset, token, message);
            offset = token.start + token.length;
            if (token.kind == TokenKind::Error) {
                places = {token.start};
                break;
            }
            if (token.kind == TokenKind::MarkupDeclaration) {
                places = {token.start};
                message = xmlscan::formatText(
                    "Markup declaration at offset %d outside a doctype", token.start);
                break;
            }
            if (token.kind == TokenKind::EndOfText) {
                if (depth > 0) {
                    const Token& open = stack[depth - 1];
                    places = {open.start};
                    message = xmlscan::formatText("Element '%s' at offset %d not ended",
                                                  std::string(text + open.nameStart, open.nameLength).c_str(), open.start);
                } else if (root == 0) {
                    message = "Root element not found";
                } else {
                    parsed = true;
                }
                break;
            }
            if (token.kind == TokenKind::StartTag) {
                if (static_cast<std::uint32_t>(token.length) >= kStartTagLengthLimit) {
                    places = {token.start};
                    message = xmlscan::formatText("Element tag at offset %d too long", token.start);
                    break;
                }
                if (root != 0 && depth == 0) {
                    places = {token.start};
                    message = xmlscan::formatText("Element '%s' at offset %d is sibling to root",
                                                  std::string(text + token.nameStart, token.nameLength).c_str(), token.start);
                    break;
                }
                const std::int32_t element = takeIndex();
                if (root == 0) root = element;
                ElementRecord& added = record(element);
                added.parent = parent;
                added.start = token.start;
                added.tagLengths = packTagLengths(token.length, 0);
                ElementRecord& parentRecord = record(parent);
                if (parentRecord.firstChild == 0) {
                    parentRecord.firstChild = element;
                    added.previousSibling = element;
                } else {
                    ElementRecord& first = record(parentRecord.firstChild);
                    const std::int32_t lastChild = first.previousSibling;
                    record(lastChild).nextSibling = element;
                    added.previousSibling = lastChild;
                    first.previousSibling = element;
                }
                if (token.emptyElement) {
                    added.length = token.length;
                } else {
                    if (static_cast<std::size_t>(depth) + 1 == stack.size()) {
                        if (stack.size() == stack.capacity()) stack.reserve(2 * stack.size() + 6);
                        stack.emplace_back();
                    }
                    ++depth;
                    parent = element;
                }
            } else if (token.kind == TokenKind::EndTag) {
                const auto endName = [&] { return std::string(text + token.nameStart, token.nameLength); };
                if (depth == 0) {
                    places = {token.start};
                    message = xmlscan::formatText("No start tag for end tag '%s' at offset %d",
                                                  endName().c_str(), token.start);
                    break;
                }
                const Token& open = stack[depth - 1];
                const bool matches = token.nameLength <= open.nameLength &&
                    std::memcmp(text + token.nameStart, text + open.nameStart, token.nameLength) == 0 &&
                    (token.nameLength == open.nameLength || text[open.nameStart + token.nameLength] == '=' ||
                     text[open.nameStart + token.nameLength] == '[');
                if (!matches) {
                    places = {token.start + 1, open.start};
                    message = xmlscan::formatText(
                        "End tag '%s' at offset %d does not match start tag '%s' at offset %d",
                        endName().c_str(), token.start + 1, std::string(text + open.nameStart, open.nameLength).c_str(), open.start);
                    break;
                }
                if (static_cast<std::uint32_t>(token.length) >= kEndTagLengthLimit) {
                    places = {token.start};
                    message =
                        xmlscan::formatText("Element end tag at offset %d too long", token.start);
                    break;
                }
                ElementRecord& closed = record(parent);
                closed.length = offset - closed.start;
                closed.tagLengths = packTagLengths(startTagLength(closed.tagLengths), token.length);
                parent = closed.parent;
                --depth;
            }
            // Text, whitespace, CDATA, comments, processing instructions and doctypes
            // outside elements are skipped.
        }
        if (parsed) {
            record(0).firstChild = root;
            record(0).length = static_cast<std::int32_t>(text_.size());
        }
    }

    if (!parsed) {
        record(0) = ElementRecord{};
        nextFreeIndex_ = 1;
    }
    resetPosition();
    stage_ = parsed ? Stage::Parsed : Stage::NotParsed;
    errorPlaces_ = places;
    if (!remembered.empty()) {
        errorText_ = message.empty() ? remembered : remembered + ", " + message;
    } else {
        errorText_ = message;
    }
    return parsed;
}

void XmlDocument::resetPosition() {
    parent_ = 0;
    current_ = 0;
    child_ = 0;
}

// Searches one level only: the siblings after current_, or all children of parent_ when nothing is
// current. A miss leaves the cursor alone; after a hit the next call goes on behind it, so
// repeated calls visit equal names in text order.
bool XmlDocument::findElement(const char* name) {
    const char* text = text_.c_str();
    std::int32_t candidate =
        current_ != 0 ? record(current_).nextSibling : record(parent_).firstChild;
    while (candidate != 0) {
        const ElementRecord& element = record(candidate);
        std::int32_t offset = element.start + 1;
        xmlscan::Word word;
        if (xmlscan::nextWord(text, offset, word) &&
            xmlscan::nameMatches(text + word.start, word.length, name)) {
            current_ = candidate;
            parent_ = element.parent;
            child_ = 0;
            return true;
        }
        candidate = element.nextSibling;
    }
    return false;
}

// The position stored by outOfElement becomes current again; without one, current_ is 0 and the
// next search starts at the first child. In <a><b/><c/></a> with c current, stepping out and in
// again leads back to c.
bool XmlDocument::intoElement() {
    if (current_ == 0) return false;
    parent_ = current_;
    current_ = child_;
    child_ = 0;
    return true;
}

bool XmlDocument::outOfElement() {
    if (parent_ == 0) return false;
    // Only one level is remembered: a second step out overwrites the position inside the first.
    child_ = current_;
    current_ = parent_;
    parent_ = record(parent_).parent;
    return true;
}

// Counts the words after the tag name. In <item id = "7"> the name is word 1, '=' word 2 and the
// quoted value word 3, so the value is taken two words after the first matching name.
std::string XmlDocument::getAttribute(const char* name) const {
    if (current_ == 0) return {};
    const char* text = text_.c_str();
    std::int32_t offset = record(current_).start + 1;
    xmlscan::Word word;
    if (!xmlscan::nextWord(text, offset, word)) return {};  // the tag name
    int matchedWord = -1;
    for (int number = 1; xmlscan::nextWord(text, offset, word); ++number) {
        // Quoted words are handled before the tests for the tag's end, so a value that starts with
        // '/' or '>' does not stop the search.
        if (word.quoted) {
            if (matchedWord >= 0 && number == matchedWord + 2) {
                std::string value;
                xmlscan::appendDecoded(text + word.start, word.length, value);
                return value;
            }
            continue;
        }
        const char first = text[word.start];
        if (first == '>' || first == '/' || first == '?') return {};
        if (word.length == 1 && first == '=') continue;
        if (matchedWord < 0 && xmlscan::nameMatches(text + word.start, word.length, name))
            matchedWord = number;
    }
    return {};
}

std::string XmlDocument::getData() const {
    const ElementRecord& element = record(current_);
    const std::int32_t startTag = startTagLength(element.tagLengths);
    const std::int32_t endTag = endTagLength(element.tagLengths);
    // With no current element this is record 0, whose end-tag length is 0. Empty elements and
    // elements with child elements also end here.
    if (element.firstChild != 0 || endTag == 0) return {};
    const char* content = text_.c_str() + element.start + startTag;
    const std::int32_t contentLength = element.length - startTag - endTag;

    std::string data;
    // Without a '<' the content is one text, kept even if it is all whitespace; the token loop
    // below drops runs of whitespace alone.
    if (!std::memchr(content, '<', static_cast<std::size_t>(contentLength))) {
        xmlscan::appendDecoded(content, contentLength, data);
        return data;
    }
    // Text pieces decoded, CDATA sections raw, everything else dropped. The tokens are those
    // that the parse met between the two tags: scanned from the same offsets, they end
    // where they ended then, the last one at the end tag.
    const char* text = text_.c_str();
    const std::int32_t contentEnd = element.start + element.length - endTag;
    Token token;
    std::string message;
    for (std::int32_t offset = element.start + startTag; offset < contentEnd;
         offset = token.start + token.length) {
        xmlscan::scanToken(text, offset, token, message);
        if (token.kind == TokenKind::Text) {
            xmlscan::appendDecoded(text + token.start, token.length, data);
        } else if (token.kind == TokenKind::CdataSection) {
            // "<![CDATA[" and "]]>" cut off; a section too short for both holds nothing.
            const std::int32_t inner = token.length - 12;
            if (inner > 0) data.append(text + token.start + 9, static_cast<std::size_t>(inner));
        } else if (token.kind == TokenKind::EndOfText || token.kind == TokenKind::Error) {
            // Such tokens have length 0, so going on would scan the same offset forever.
            break;
        }
    }
    return data;
}
