// Fuzz target: XmlDocument::setDocument on arbitrary bytes, then a walk that reaches every
// element through findElement/intoElement/outOfElement and reads every element with
// getAttribute and getData. Besides memory errors it checks the navigation contract:
// a failed move leaves the position alone, and outOfElement + intoElement come back to the
// same element. The encoding check of the same bytes is held to the table of well-formed
// UTF-8 byte sequences and to its own verdict's rules.
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bounds keep one input fast; the walk replays paths from the root, so its cost grows with
// depth times siblings.
constexpr size_t kMaxTagNames = 48;
constexpr size_t kMaxAttributeNames = 24;
constexpr size_t kMaxWordLength = 40;

void check(bool condition) {
    if (!condition) abort();
}

bool isWordEnd(unsigned char c) {
    switch (c) {
    case 0: case ' ': case '\t': case '\n': case '\r': case '<': case '>': case '=':
    case '\\': case '/': case '?': case '!':
        return true;
    default:
        return false;
    }
}

// Names the reader can match: the word after every '<' (tag names) and every word before
// an '=' (attribute names), cut where the reader's word scanner cuts them.
struct Names {
    std::vector<std::string> tags;
    std::vector<std::string> attributes;
};

void addUnique(std::vector<std::string>& list, std::set<std::string>& seen, std::string word,
               size_t limit) {
    if (list.size() < limit && seen.insert(word).second) list.push_back(std::move(word));
}

Names collectNames(const std::string& text) {
    static const char* const fixedNames[] = {"KELMORA", "Module", "a", "", "a b", "a=", "a[",
                                             "name", "enable", "file"};
    Names names;
    std::set<std::string> seenTags, seenAttributes;
    for (const char* name : fixedNames) {
        addUnique(names.tags, seenTags, name, kMaxTagNames);
        addUnique(names.attributes, seenAttributes, name, kMaxAttributeNames);
    }
    const size_t end = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '<' && i + 1 < end) {
            size_t j = i + 1;
            while (j < end && j - i - 1 < kMaxWordLength && !isWordEnd(text[j])) ++j;
            addUnique(names.tags, seenTags, text.substr(i + 1, j - i - 1), kMaxTagNames);
        } else if (text[i] == '=') {
            size_t j = i;
            while (j > 0 && text[j - 1] == ' ') --j;
            size_t k = j;
            while (k > 0 && i - k < kMaxWordLength && !isWordEnd(text[k - 1]) &&
                   text[k - 1] != '"' && text[k - 1] != '\'')
                --k;
            if (k < j)
                addUnique(names.attributes, seenAttributes, text.substr(k, j - k),
                          kMaxAttributeNames);
        }
    }
    return names;
}

// A snapshot of what the reader says about the current element, to compare positions.
std::string readAll(const XmlDocument& document, const Names& names) {
    std::string all = document.getData();
    for (const std::string& attribute : names.attributes) {
        all += '\x01';
        all += document.getAttribute(attribute.c_str());
    }
    return all;
}

// A step of a path: the n-th match of a tag name among the children of a level.
struct Step {
    size_t tag;
    int occurrence;
};
using Path = std::vector<Step>;

// Visits every element reachable by the collected tag names, breadth of each level by
// replaying its path from the root. A budget of moves keeps wide documents fast.
class Walker {
public:
    Walker(XmlDocument& document, const Names& names) : document_(document), names_(names) {}

    void run() {
        // At the document level nothing is current and there is no parent.
        document_.resetPosition();
        check(!document_.intoElement());
        check(!document_.outOfElement());
        check(document_.getData().empty());
        check(document_.getAttribute("name").empty());

        std::vector<Path> pending{Path{}};
        while (!pending.empty() && budget_ > 0) {
            const Path path = std::move(pending.back());
            pending.pop_back();
            for (size_t tag = 0; tag < names_.tags.size() && budget_ > 0; ++tag)
                visitChildren(path, tag, pending);
        }
    }

private:
    bool find(size_t tag) {
        --budget_;
        return document_.findElement(names_.tags[tag].c_str());
    }

    void moveTo(const Path& path) {
        document_.resetPosition();
        for (size_t level = 0; level < path.size(); ++level) {
            if (level > 0) check(document_.intoElement());
            for (int n = 0; n <= path[level].occurrence; ++n) check(find(path[level].tag));
        }
    }

    // Every element named tag among the children of the element at path (the root when
    // path is empty), read and checked, each queued for its own children.
    void visitChildren(const Path& path, size_t tag, std::vector<Path>& pending) {
        moveTo(path);
        if (!path.empty()) check(document_.intoElement());
        for (int occurrence = 0; budget_ > 0; ++occurrence) {
            std::string before = occurrence > 0 ? readAll(document_, names_) : std::string();
            if (!find(tag)) {
                // A failed search leaves the position where it was.
                if (occurrence > 0) check(readAll(document_, names_) == before);
                return;
            }
            const std::string here = readAll(document_, names_);
            // Into the element (searching below it) and back out: the same element again.
            check(document_.intoElement());
            find(tag);
            check(document_.outOfElement());
            check(readAll(document_, names_) == here);
            if (path.empty()) {
                check(!document_.outOfElement());  // the root cannot be left upwards
            } else {
                check(document_.outOfElement());
                check(document_.intoElement());
                check(readAll(document_, names_) == here);
            }
            Path child = path;
            child.push_back(Step{tag, occurrence});
            pending.push_back(std::move(child));
        }
    }

    XmlDocument& document_;
    const Names& names_;
    long budget_ = 20000;
};

}  // namespace

// Well-formed UTF-8 by the table of byte sequences: each lead byte range with the range its
// second byte must lie in, then continuation bytes.
bool wellFormedUtf8(const std::string& text) {
    struct Form {
        unsigned char leadLow, leadHigh, secondLow, secondHigh;
        int length;
    };
    static const Form forms[] = {{0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
                                 {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3},
                                 {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
                                 {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const Form* form = nullptr;
        for (const Form& f : forms)
            if (lead >= f.leadLow && lead <= f.leadHigh) form = &f;
        if (!form || i + form->length > text.size()) return false;
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (second < form->secondLow || second > form->secondHigh) return false;
        for (int k = 2; k < form->length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += form->length;
    }
    return true;
}

void checkEncoding(const std::string& text) {
    const bool valid = wellFormedUtf8(text);
    check(isValidUtf8(text.data(), text.size()) == valid);
    const EncodingVerdict verdict = detectTextEncoding(text);
    const bool utf8Reason = verdict.reason == EncodingReason::ByteOrderMark ||
                            verdict.reason == EncodingReason::DeclaresUtf8 ||
                            verdict.reason == EncodingReason::ValidUtf8;
    check((verdict.encoding == TextEncoding::Utf8) == utf8Reason);
    check((verdict.reason == EncodingReason::ByteOrderMark) == (text.compare(0, 3, "\xEF\xBB\xBF") == 0));
    if (verdict.reason == EncodingReason::DeclaresUtf8 || verdict.reason == EncodingReason::ValidUtf8) check(valid);
    if (verdict.reason == EncodingReason::NotUtf8 || verdict.reason == EncodingReason::DeclaresUtf8NotUtf8)
        check(!valid);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlDocument document;
    const bool parsed = document.setDocument(text.c_str());
    checkEncoding(document.text());
    const Names names = collectNames(text);
    if (!parsed) {
        check(!document.errorText().empty());
        for (const std::string& tag : names.tags) check(!document.findElement(tag.c_str()));
        check(document.getData().empty());
        return 0;
    }
    Walker(document, names).run();
    // A second parse into the same object reuses its store and gives the same index.
    check(document.setDocument(text.c_str()));
    Walker(document, names).run();
    return 0;
}
