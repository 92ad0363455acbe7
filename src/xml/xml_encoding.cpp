/*
 * Decides whether a document's bytes are to be read as UTF-8 or in the ANSI code page. The
 * evidence is weighed in a fixed order: a byte-order mark, then the encoding named in the XML
 * declaration, then whether the bytes are valid UTF-8. The outcome is stored as a reason, and the
 * encoding is derived from that reason, so the two cannot disagree. The wording for a message is
 * made later from the verdict alone.
 */
#include "xml/xml_encoding.h"

#include <cstdint>
#include <cstring>

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A-Z, so the answer does not depend on the locale. The value is not trimmed: "Utf-8"
// matches, " utf-8" does not.
bool namesUtf8(const std::string& name) {
    std::string lower;
    for (char c : name) lower += lowerAscii(c);
    return lower == "utf-8" || lower == "utf8";
}

// The value of the encoding pseudo-attribute of a leading XML declaration; false when the
// document has no declaration or the declaration names no encoding.
bool declaredEncoding(const std::string& text, std::size_t from, std::string& name) {
    // The byte after "<?xml" must be a blank, which keeps "<?xml-stylesheet" from passing as a
    // declaration. compare throws when from lies beyond the end, so from may be 3 only when the
    // mark's three bytes are there.
    if (text.compare(from, 5, "<?xml") != 0 || from + 5 >= text.size() || !isBlank(text[from + 5])) return false;
    const std::size_t end = text.find("?>", from);
    if (end == std::string::npos) return false;
    const std::string declaration = text.substr(from + 5, end - from - 5);
    for (std::size_t at = declaration.find("encoding"); at != std::string::npos;
         at = declaration.find("encoding", at + 1)) {
        // A whole word, then '=', then a quoted value, blanks allowed around the '='.
        if (at > 0 && !isBlank(declaration[at - 1])) continue;
        // 8 is the length of "encoding".
        std::size_t i = at + 8;
        while (i < declaration.size() && isBlank(declaration[i])) ++i;
        if (i >= declaration.size() || declaration[i] != '=') continue;
        ++i;
        while (i < declaration.size() && isBlank(declaration[i])) ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
        const std::size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string::npos) continue;
        // In ` encoding="utf-8"` the word is at 1, the opening quote at 10 and the closing one at
        // 16, so 5 bytes from 11 are taken. An empty value still counts as declared, and the
        // caller then treats it as another encoding.
        name = declaration.substr(i + 1, close - i - 1);
        return true;
    }
    return false;
}

} // namespace

bool isValidUtf8(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        // Runs of ASCII, the bulk of any configuration, eight bytes at a time.
        std::uint64_t eight = 0;
        if (length - i >= sizeof eight) {
            std::memcpy(&eight, bytes + i, sizeof eight);
            // The mask tests the top bit of all eight bytes, so the machine's byte order does not
            // matter. A block with any other byte falls through to the single-character path
            // below.
            if ((eight & 0x8080808080808080ull) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t more = 0;
        unsigned long code = 0;
        unsigned long least = 0;
        // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would exceed
        // U+10FFFF, so neither is accepted as a lead byte.
        if (lead >= 0xC2 && lead <= 0xDF) { more = 1; code = lead & 0x1F; least = 0x80; }
        else if (lead >= 0xE0 && lead <= 0xEF) { more = 2; code = lead & 0x0F; least = 0x800; }
        else if (lead >= 0xF0 && lead <= 0xF4) { more = 3; code = lead & 0x07; least = 0x10000; }
        else return false;
        // length - i counts the lead byte too, so a sequence cut off by the end is refused before
        // its missing bytes are read.
        if (length - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 9F BF gives 0x7FF, below the least
        // 0x800, and ED A0 80 gives the surrogate 0xD800.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

EncodingVerdict detectTextEncoding(const std::string& text) {
    EncodingVerdict verdict;
    const bool marked = text.compare(0, 3, kByteOrderMark) == 0;
    const bool declared = declaredEncoding(text, marked ? 3 : 0, verdict.declared);
    // Validated only where the answer depends on it.
    const bool utf8 = !marked && (!declared || namesUtf8(verdict.declared)) && isValidUtf8(text.data(), text.size());
    // The mark wins even over a declaration naming another encoding, and the bytes are not
    // validated then.
    if (marked) {
        verdict.reason = EncodingReason::ByteOrderMark;
    } else if (declared && !namesUtf8(verdict.declared)) {
        verdict.reason = EncodingReason::DeclaresOther;
    } else if (declared) {
        // A file saved in ANSI under the shipped declaration: its names read as they did.
        verdict.reason = utf8 ? EncodingReason::DeclaresUtf8 : EncodingReason::DeclaresUtf8NotUtf8;
    } else {
        verdict.reason = utf8 ? EncodingReason::ValidUtf8 : EncodingReason::NotUtf8;
    }
    const bool readAsUtf8 = verdict.reason == EncodingReason::ByteOrderMark ||
                            verdict.reason == EncodingReason::DeclaresUtf8 ||
                            verdict.reason == EncodingReason::ValidUtf8;
    verdict.encoding = readAsUtf8 ? TextEncoding::Utf8 : TextEncoding::Ansi;
    return verdict;
}

std::string encodingReasonText(const EncodingVerdict& verdict) {
    switch (verdict.reason) {
    case EncodingReason::ByteOrderMark: return "it starts with a UTF-8 byte-order mark";
    case EncodingReason::DeclaresUtf8: return "it declares encoding=\"" + verdict.declared + "\"";
    case EncodingReason::ValidUtf8: return "it declares no encoding and its bytes are UTF-8";
    case EncodingReason::DeclaresOther: return "it declares encoding=\"" + verdict.declared + "\"";
    case EncodingReason::NotUtf8: return "it declares no encoding and its bytes are not UTF-8";
    case EncodingReason::DeclaresUtf8NotUtf8:
        return "it declares encoding=\"" + verdict.declared + "\", but its bytes are not UTF-8 (saved as ANSI)";
    }
    return std::string();
}
