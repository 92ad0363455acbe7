// Fuzz target: XmlDocument::setDocument on arbitrary bytes, then a walk that reaches every
// element through findElement/intoElement/outOfElement and reads every element with
// getAttribute and getData. Besides memory errors it checks the navigation contract:
// a failed move leaves the position alone, and outOfElement + intoElement come back to the
// same element.
#include "xml/xml_document.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlDocument document;
    const bool parsed = document.setDocument(text.c_str());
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
