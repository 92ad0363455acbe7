/*
 * Builds random XML text by appending pieces to one string, every choice drawn from the shared
 * random_ engine. next() writes prolog, root element and trailing miscellany in the order XML
 * demands and records where the root begins and ends. element() calls itself for children and
 * hands other content to helpers that keep their own terminators out of the body. As there is a
 * single random stream, adding, removing or reordering a draw changes the documents that follow
 * for a given seed.
 */
#include "xml_document_generator.h"

#include <algorithm>
#include <cstdio>

namespace {

// Names that share prefixes, so that the reader's name match is exercised.
const std::vector<std::string> kElementNames = {
    "KELMORA", "Module", "Modules", "PatchFolder", "a", "ab", "b", "n-1", "x.y", "_u", "c:d"};
const std::vector<std::string> kAttributeNames = {
    "name", "enable", "file", "ratio", "v", "vv", "x.y", "a-b", "_c", "d:e"};
// One sequence each of two, three and four UTF-8 bytes; the callers draw with a fixed below(3), so
// a new entry needs those calls changed too.
const char* const kLiteralMultibyte[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
// Has no '<', '&' or '>', so a run of these bytes can neither open markup nor complete "]]>".
const char kTextBytes[] = "abcXYZ019 .,;:!?-_=/\\()[]{}#$%*+@|~\"'";
const char kCommentBytes[] = "abc xyz<>&\"'=/!?[]";

}  // namespace

const std::vector<std::string>& XmlDocumentGenerator::elementNames() { return kElementNames; }

XmlDocumentGenerator::Document XmlDocumentGenerator::next() {
    Document document;
    std::string& out = document.text;
    // A byte order mark may only come first and the declaration must follow it directly, so the
    // newline and misc() come after both.
    if (chance(10)) out += "\xEF\xBB\xBF";
    if (chance(50))
        out += chance(50) ? "<?xml version=\"1.0\"?>" : "<?xml version='1.0' encoding=\"UTF-8\"?>";
    if (chance(30)) out += "\n";
    misc(out);
    // Chosen before the DOCTYPE, which has to name the same element that element() later writes as
    // the root.
    rootName_ = kElementNames[below(kElementNames.size())];
    if (chance(30)) {
        out += "<!DOCTYPE " + rootName_;
        if (chance(60)) {
            out += " [\n  <!ELEMENT " + rootName_ + " ANY>\n";
            if (chance(50)) out += "  <!-- inside -->\n";
            if (chance(50)) out += "  <?inner data?>\n";
            out += "]";
        }
        out += ">\n";
    }
    misc(out);
    document.rootStart = out.size();
    element(out, 0, true);
    document.rootEnd = out.size();
    misc(out);
    return document;
}

void XmlDocumentGenerator::misc(std::string& out) {
    for (size_t n = below(3); n > 0; --n) {
        switch (below(3)) {
        case 0: comment(out); break;
        case 1: processingInstruction(out); break;
        default: out += chance(50) ? "\n" : " \t\n"; break;
        }
    }
}

void XmlDocumentGenerator::element(std::string& out, int depth, bool isRoot) {
    const std::string name = isRoot ? rootName_ : kElementNames[below(kElementNames.size())];
    out += '<';
    out += name;
    attributes(out);
    if (chance(20)) out += ' ';
    if (chance(isRoot ? 3 : 20)) {
        out += "/>";
        return;
    }
    out += '>';
    // Elements at depth 5 get no children, which ends the recursion. With children there are 1 to
    // 6 items and forcedChild makes one of them an element; without, there are 0 to 4 items and
    // forcedChild equals items, an index the loop does not reach.
    const bool hasChildren = depth < 5 && chance(depth == 0 ? 85 : 45);
    const size_t items = hasChildren ? 1 + below(6) : below(5);
    const size_t forcedChild = hasChildren ? below(items) : items;
    for (size_t i = 0; i < items; ++i) {
        // below(7) can give 6, a further child element; below(6) stops at 5, so a childless
        // element stays childless.
        switch (i == forcedChild ? 6 : below(hasChildren ? 7 : 6)) {
        case 0: case 1: text(out, false); break;
        case 2: text(out, true); break;
        case 3: comment(out); break;
        case 4: cdata(out); break;
        case 5: processingInstruction(out); break;
        default: element(out, depth + 1, false); break;
        }
    }
    out += "</";
    out += name;
    if (chance(10)) out += ' ';
    out += '>';
}

void XmlDocumentGenerator::attributes(std::string& out) {
    // Taking the first n names of a shuffled copy rules out duplicates; n is at most 4, within the
    // list's size.
    std::vector<std::string> names = kAttributeNames;
    std::shuffle(names.begin(), names.end(), random_);
    for (size_t n = below(5), i = 0; i < n; ++i) {
        out += chance(80) ? " " : (chance(50) ? "\n  " : "\t");
        out += names[i];
        if (chance(20)) out += ' ';
        out += '=';
        if (chance(20)) out += ' ';
        const char quote = chance(60) ? '"' : '\'';
        out += quote;
        attributeValue(out, quote);
        out += quote;
    }
}

void XmlDocumentGenerator::attributeValue(std::string& out, char quote) {
    for (size_t n = below(12); n > 0; --n) {
        const size_t kind = below(10);
        if (kind < 6) {
            const char c = kTextBytes[below(sizeof kTextBytes - 1)];
            // The enclosing quote would end the value early, so it becomes a space; the other
            // quote stays.
            out += c == quote ? ' ' : c;
        } else if (kind == 6) {
            out += '>';
        } else if (kind == 7) {
            out += kLiteralMultibyte[below(3)];
        } else {
            reference(out);
        }
    }
}

void XmlDocumentGenerator::text(std::string& out, bool whitespaceOnly) {
    static const char whitespace[] = " \t\n";
    for (size_t n = 1 + below(10); n > 0; --n) {
        const size_t kind = whitespaceOnly ? 0 : below(10);
        if (kind < 2)
            out += whitespace[below(3)];
        else if (kind < 7)
            out += kTextBytes[below(sizeof kTextBytes - 1)];
        else if (kind == 7)
            out += kLiteralMultibyte[below(3)];
        else
            reference(out);
    }
}

void XmlDocumentGenerator::reference(std::string& out) {
    static const char* const entities[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};
    if (chance(40)) {
        out += entities[below(5)];
        return;
    }
    // Characters that XML allows, in each of the reader's UTF-8 lengths.
    uint32_t code = 0;
    // The ranges skip the surrogates 0xD800 to 0xDFFF and stop at 0xFFFD. Case 1, for example,
    // spans 0x80 to 0x7FF, the two-byte characters.
    switch (below(5)) {
    case 0: code = chance(20) ? (chance(50) ? 0x9 : 0xA) : 0x20 + below(0x5F); break;
    case 1: code = 0x80 + below(0x780); break;
    case 2: code = 0x800 + below(0xD800 - 0x800); break;
    case 3: code = 0xE000 + below(0xFFFE - 0xE000); break;
    default: code = 0x20 + below(0x60); break;
    }
    char digits[16];
    const bool hex = chance(50);
    std::snprintf(digits, sizeof digits, hex ? (chance(50) ? "%X" : "%x") : "%u",
                  static_cast<unsigned>(code));
    out += hex ? "&#x" : "&#";
    // Leading zeros, also more than fit the eight bytes an older reader looked at.
    if (chance(15)) out.append(1 + below(12), '0');
    out += digits;
    out += ';';
}

void XmlDocumentGenerator::comment(std::string& out) {
    out += "<!--";
    // Starting as a hyphen bars one as the first character and makes an empty body look like one
    // ending in a hyphen.
    char last = '-';
    for (size_t n = below(12); n > 0; --n) {
        char c = kCommentBytes[below(sizeof kCommentBytes - 1)];
        if (chance(10) && last != '-') c = '-';
        if (out.compare(out.size() - 4, 4, "<!--") == 0 && c == '>') c = 'x';  // "<!-->" ends it
        out += c;
        last = c;
    }
    // A body ending in '-' would give "--->", which XML forbids. An empty body also lands here, as
    // last is still '-', and becomes "<!--x-->".
    if (last == '-' && out.back() == '-') out += 'x';
    out += "-->";
}

void XmlDocumentGenerator::processingInstruction(std::string& out) {
    static const char* const targets[] = {"pi", "kelmora", "target-2", "p.q"};
    out += "<?";
    out += targets[below(4)];
    if (chance(70)) {
        out += ' ';
        for (size_t n = below(10); n > 0; --n) {
            const char c = kCommentBytes[below(sizeof kCommentBytes - 1)];
            out += c == '?' ? 'q' : c;
        }
    }
    out += "?>";
}

void XmlDocumentGenerator::cdata(std::string& out) {
    static const char bytes[] = "ab <&>;\"' \n]x";
    out += "<![CDATA[";
    for (size_t n = below(12); n > 0; --n) {
        out += bytes[below(sizeof bytes - 1)];
        // Breaking up each "]]" keeps "]]>" out of the body; a single trailing ']' does no harm,
        // as in "]]]>".
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "]]") == 0) out += 'y';
    }
    // Stays ten literal characters, as references are not decoded inside CDATA.
    if (chance(10)) out += "&amp;&#65;";
    out += "]]>";
}
