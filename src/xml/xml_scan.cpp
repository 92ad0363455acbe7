/*
 * Cuts XML text into tokens at byte level and offers the helpers for names, words and character
 * references. scanToken works on one token per call: its first bytes choose the kind, after which
 * the scan waits for the terminator of that kind, skipping uninteresting bytes through a lookup
 * table. The functions keep no state between calls; positions are 32-bit offsets into the caller's
 * text. The scanning functions rely on a closing NUL to stop, while decoding works on an explicit
 * length.
 */
#include "xml/xml_scan.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xmlscan {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that may follow '<' in a start tag: A-Z, '_', ':' and 0x61 to 0x7F.
bool isNameStartByte(char c) {
    // Plain char may be signed, so the ranges are compared on the unsigned value. Bytes from 0x80
    // up are refused, so a tag whose name starts with one ends in an error.
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' ||
           (byte >= 0x61 && byte <= 0x7F);
}

bool endsName(char c) { return isSpace(c) || c == '/' || c == '>'; }

// NUL counts as a delimiter so that the loop in nextWord stops at the end of the text.
bool endsWord(char c) {
    return isSpace(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' ||
           c == '?' || c == '!' || c == '\0';
}

// Classes of bytes at which the token scanner has something to do; NUL is in every one.
enum : std::uint8_t {
    kEndsName = 1, kStartTagStop = 2, kTextStop = 4, kGreater = 8, kDoubleQuote = 16, kSingleQuote = 32
};
struct ByteClasses {
    std::uint8_t of[256] = {};
    constexpr ByteClasses() {
        // With every bit set, NUL stops a skip for whichever class is asked; otherwise skipUntil
        // would run past the end of the text.
        of[0] = 0xFF;
        for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>'}) of[c] |= kEndsName;
        for (unsigned char c : {'>', '"', '\''}) of[c] |= kStartTagStop;
        for (unsigned char c : {'<', '>'}) of[c] |= kTextStop;
        of[static_cast<unsigned char>('>')] |= kGreater;
        of[static_cast<unsigned char>('"')] |= kDoubleQuote;
        of[static_cast<unsigned char>('\'')] |= kSingleQuote;
    }
};
// Built by the compiler: no work at start-up.
constexpr ByteClasses kByteClasses;

// Returns the first offset from i on whose byte is in one of the classes; i itself is tested, so a
// byte that already stops is not passed. classes must not be 0, and i must not lie beyond the NUL.
inline std::int32_t skipUntil(const char* text, std::int32_t i, std::uint8_t classes) {
    const auto stops = [&](std::int32_t at) {
        return kByteClasses.of[static_cast<unsigned char>(text[at])] & classes;
    };
    // Four bytes a round: the NUL stops every class, so no byte past it is read.
    for (;;) {
        if (stops(i)) return i;
        if (stops(i + 1)) return i + 1;
        if (stops(i + 2)) return i + 2;
        if (stops(i + 3)) return i + 3;
        i += 4;
    }
}

// How far the leading bytes have been read while they do not yet settle the token's kind. Once a
// terminator is awaited, the mode is no longer consulted.
enum class Mode {
    None,
    FirstByte,
    WhitespaceRun,
    AfterLess,            // "<"
    AfterLessBang,        // "<!"
    AfterLessBangDash,    // "<!-"
    AfterLessBangBracket, // "<!["
};

// What ends the token being read; the long ones end with '>' after their leading bytes.
enum class Terminator { None, Greater, Less, ProcessingEnd, CommentEnd, CdataEnd };

const char* leadOf(Terminator terminator) {
    switch (terminator) {
    case Terminator::ProcessingEnd: return "?";
    case Terminator::CommentEnd: return "--";
    case Terminator::CdataEnd: return "]]";
    default: return "";
    }
}

// The doctype is checked first because kind then describes something nested in it: an open comment
// within a doctype is reported as "Doctype". The default covers text that ends before the kind is
// known, such as "<!-".
const char* unterminatedLabel(TokenKind kind, bool insideDoctype) {
    if (insideDoctype) return "Doctype";
    switch (kind) {
    case TokenKind::StartTag: return "Element tag";
    case TokenKind::EndTag: return "Element end tag";
    case TokenKind::CdataSection: return "CDATA Section";
    case TokenKind::ProcessingInstruction: return "Processing instruction";
    case TokenKind::Comment: return "Comment";
    default: return "tag";
    }
}

// The value of a hexadecimal or decimal digit, or -1 when c is none in that base.
int digitValue(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hexadecimal) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Past the largest code point: every number above it is left as written alike.
constexpr long kBeyondCodePoints = 0x110000;

// Writes the shortest form for the number: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void appendUtf8(long number, std::string& out) {
    const unsigned long bits = static_cast<unsigned long>(number);
    if (number < 0x80) {
        out += static_cast<char>(bits & 0xFF);
    } else if (number < 0x800) {
        out += static_cast<char>(0xC0 | ((bits >> 6) & 0x1F));
        out += static_cast<char>(0x80 | (bits & 0x3F));
    } else if (number < 0x10000) {
        out += static_cast<char>(0xE0 | ((bits >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((bits >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (bits & 0x3F));
    } else {  // up to U+10FFFF; the caller leaves larger numbers as written
        out += static_cast<char>(0xF0 | ((bits >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((bits >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((bits >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (bits & 0x3F));
    }
}

// Decodes the reference at text[at] ('&') into out; the number of bytes it takes, or 0
// when it is no reference and the '&' stands for itself.
std::int32_t decodeReference(const char* text, std::int32_t at, std::int32_t length,
                             std::string& out) {
    struct Entity {
        const char* name;
        char value;
    };
    // The semicolon is part of each name, so "&lt" without it stays as written. Names are
    // case-sensitive, and entities declared by the document are not looked up.
    static const Entity entities[] = {
        {"lt;", '<'}, {"amp;", '&'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
    // Bytes left after the '&'. Comparing against it keeps every look-ahead within length, since
    // the span need not end with a NUL.
    const std::int32_t rest = length - at - 1;
    for (const Entity& entity : entities) {
        const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(entity.name));
        if (nameLength <= rest && std::memcmp(text + at + 1, entity.name, nameLength) == 0) {
            out += entity.value;
            return 1 + nameLength;
        }
    }
    if (rest < 1 || text[at + 1] != '#') return 0;
    // "&#" and decimal digits, or "&#x" and hexadecimal digits, then ';': no sign, no
    // blank, no other byte. Leading zeros are digits like any other.
    const bool hexadecimal = rest >= 2 && text[at + 2] == 'x';
    // Only a lower-case 'x' selects hexadecimal. In "&#X41;" the 'X' is taken for a digit, fails,
    // and the reference is left as written.
    std::int32_t i = at + (hexadecimal ? 3 : 2);
    const std::int32_t digits = i;
    // Capped at every step, so a long run of digits cannot overflow even a 32-bit long: the
    // largest intermediate value is 0x110000 * 16 + 15.
    long number = 0;
    for (int value; i < length && (value = digitValue(text[i], hexadecimal)) >= 0; ++i)
        number = std::min(number * (hexadecimal ? 16 : 10) + value, kBeyondCodePoints);
    if (i == digits || i >= length || text[i] != ';') return 0;
    const std::int32_t semicolon = i;
    // Surrogates and numbers beyond U+10FFFF name no character: left as written, like
    // every other reference the reader does not take.
    if (number == 0 || (number >= 0xD800 && number <= 0xDFFF) || number >= kBeyondCodePoints) return 0;
    appendUtf8(number, out);
    // For "&#65;" at offset 0 the digits start at 2 and the semicolon is at 4, so 5 bytes are
    // taken and 'A' is appended.
    return semicolon + 1 - at;
}

}  // namespace

// start must not lie beyond the closing NUL. Tokens in markup include their final '>', and
// nameStart is an offset into the whole text, not into the token. message is written only when the
// kind becomes Error; the length is then 0.
void scanToken(const char* text, std::int32_t start, Token& token, std::string& message) {
    token.start = start;
    token.length = 0;
    token.emptyElement = false;
    token.nameStart = 0;
    token.nameLength = 0;
    // The end is a token of length 0, so a loop that advances by the length has to stop on the
    // kind.
    if (text[start] == '\0') {
        token.kind = TokenKind::EndOfText;
        return;
    }

    TokenKind kind = TokenKind::MarkupDeclaration;  // "no kind" until a byte decides
    Mode mode = Mode::FirstByte;
    // Once set, it stays set for the rest of the call: nested declarations, comments and tags are
    // then passed over as parts of one doctype token.
    bool insideDoctype = false;
    Terminator awaited = Terminator::None;
    bool collectingName = false;
    // The quote that opened the current attribute value, or NUL outside one. It keeps the '>' in
    // <a b="x>y"> from ending the tag.
    char openQuote = '\0';
    // last is the offset of the token's final byte, inclusive. Passing i - 1 leaves the current
    // byte to the next token.
    auto finish = [&](std::int32_t last) {
        token.kind = kind;
        token.length = last + 1 - start;
    };
    // Each format must take a string and then an int. The offset reported is where the token
    // starts, not where the offending byte stands.
    auto fail = [&](const char* format, const char* what) {
        token.kind = TokenKind::Error;
        message = formatText(format, what, static_cast<int>(start));
    };
    auto startName = [&](std::int32_t at) {
        token.nameStart = at;
        collectingName = true;
    };

    for (std::int32_t i = start;; ++i) {
        // Bytes that change no state are passed over in bulk.
        if (collectingName) {
            i = skipUntil(text, i, kEndsName);
        } else if (awaited != Terminator::None) {
            // Inside a quoted value only the same quote can matter; outside one, a start tag also
            // stops at '>' and at either quote. Quotes mean nothing in the other kinds.
            const std::uint8_t stops = kind == TokenKind::StartTag
                                    ? (openQuote == '"' ? kDoubleQuote : openQuote == '\'' ? kSingleQuote : kStartTagStop)
                                    : (kind == TokenKind::Text ? kTextStop : kGreater);
            i = skipUntil(text, i, stops);
        }
        const char c = text[i];
        if (c == '\0') {
            // Text and whitespace may run to the end of the document. Everything else still lacks
            // its terminator there and is an error.
            if (kind == TokenKind::Text || kind == TokenKind::Whitespace) {
                finish(i - 1);
            } else {
                fail("%s at offset %d unterminated", unterminatedLabel(kind, insideDoctype));
            }
            return;
        }
        if (collectingName) {
            if (!endsName(c)) continue;
            collectingName = false;
            // The byte that ended the name is not consumed here: it goes on to the checks below,
            // because in "<a>" the same '>' also closes the tag.
            token.nameLength = i - token.nameStart;
        }
        if (awaited != Terminator::None) {
            if (c == '>' && openQuote == '\0') {
                bool met;
                if (awaited == Terminator::Greater || awaited == Terminator::Less) {
                    // A '>' ends a text token too and belongs to it: "a>b<" yields "a>" and then
                    // "b".
                    met = true;
                    // The '/' directly before the '>' marks the element as empty, as in "<a/>".
                    if (kind == TokenKind::StartTag && text[i - 1] == '/')
                        token.emptyElement = true;
                } else {
                    const char* lead = leadOf(awaited);
                    const std::int32_t leadLength = static_cast<std::int32_t>(std::strlen(lead));
                    // The terminator is recognised backwards from its '>': in a comment, "a > b"
                    // goes on because the two bytes before the '>' are not "--". The length test
                    // keeps the look-back inside the text.
                    met = i > leadLength + 1 && std::memcmp(text + i - leadLength, lead, leadLength) == 0;
                }
                if (met) {
                    awaited = Terminator::None;
                    // Within a doctype this '>' closes only the nested item. With nothing awaited
                    // any more, the scan returns to the doctype's own bytes.
                    if (!insideDoctype) {
                        finish(i);
                        return;
                    }
                }
            } else if (c == '<' && kind == TokenKind::Text) {
                finish(i - 1);
                return;
            } else if (kind == TokenKind::StartTag && (c == '"' || c == '\'')) {
                if (openQuote == '\0') openQuote = c;
                else if (openQuote == c) openQuote = '\0';
            }
            continue;
        }

        // The mode is used up each round. A case that needs another byte to decide sets it again;
        // otherwise it stays None and either the awaited terminator or the doctype branch takes
        // over.
        const Mode currentMode = mode;
        mode = Mode::None;
        switch (currentMode) {
        case Mode::FirstByte:
            if (c == '<') {
                mode = Mode::AfterLess;
            } else if (isSpace(c)) {
                kind = TokenKind::Whitespace;
                mode = Mode::WhitespaceRun;
            } else {
                kind = TokenKind::Text;
                awaited = Terminator::Less;
            }
            break;
        // Blanks up to a '<' form a Whitespace token. Any other byte turns the whole run into
        // text, leading blanks included, so "  a" is one Text token.
        case Mode::WhitespaceRun:
            if (c == '<') {
                kind = TokenKind::Whitespace;
                finish(i - 1);
                return;
            } else if (isSpace(c)) {
                mode = Mode::WhitespaceRun;
            } else {
                kind = TokenKind::Text;
                awaited = Terminator::Less;
            }
            break;
        case Mode::AfterLess:
            if (isNameStartByte(c)) {
                kind = TokenKind::StartTag;
                startName(i);
                awaited = Terminator::Greater;
            } else if (c == '/') {
                kind = TokenKind::EndTag;
                // The name begins after the '/'. For "</>" the next byte ends it at once, leaving
                // a name of length 0.
                startName(i + 1);
                awaited = Terminator::Greater;
            } else if (c == '!') {
                mode = Mode::AfterLessBang;
            } else if (c == '?') {
                kind = TokenKind::ProcessingInstruction;
                startName(i + 1);
                awaited = Terminator::ProcessingEnd;
            } else {
                fail("Incorrect %s at offset %d", "tag name character");
                return;
            }
            break;
        // One letter decides here, and the rest of the keyword is not compared. After 'D' no mode
        // is set, so the following bytes reach the None case. A '[' or a second 'D' inside a
        // doctype is an error.
        case Mode::AfterLessBang:
            if (c == '-') {
                mode = Mode::AfterLessBangDash;
            } else if (c == '[' && !insideDoctype) {
                mode = Mode::AfterLessBangBracket;
            } else if (c == 'D' && !insideDoctype) {
                insideDoctype = true;
            } else if (c == 'E' || c == 'A' || c == 'N') {
                kind = TokenKind::MarkupDeclaration;
                awaited = Terminator::Greater;
            } else {
                fail("Incorrect %s at offset %d", "! tag");
                return;
            }
            break;
        case Mode::AfterLessBangDash:
            if (c != '-') {
                fail("Incorrect %s at offset %d", "comment tag");
                return;
            }
            kind = TokenKind::Comment;
            awaited = Terminator::CommentEnd;
            break;
        case Mode::AfterLessBangBracket:
            if (c != 'C') {
                fail("Incorrect %s at offset %d", "tag");
                return;
            }
            kind = TokenKind::CdataSection;
            awaited = Terminator::CdataEnd;
            break;
        // A '<' starts nested markup, which swallows its own '>'. In <!DOCTYPE a [<!ENTITY b
        // "c">]> the first '>' ends the entity and the second the doctype.
        case Mode::None:
            // Only a doctype's own bytes get here: everything else awaits a terminator.
            if (c == '<') {
                mode = Mode::AfterLess;
            } else if (c == '>') {
                // Set again here because nested markup has left its own kind behind.
                kind = TokenKind::Doctype;
                finish(i);
                return;
            }
            break;
        }
    }
}

// Compares a name in the text, which has no NUL of its own, with the start of a requested string
// that may go on after a delimiter: the name "item" matches "item/name" and "item=", but not
// "items".
bool nameMatches(const char* span, std::int32_t spanLength, const char* requested) {
    for (std::int32_t k = 0; k < spanLength; ++k) {
        if (requested[k] != span[k]) return false;  // also at the requested name's NUL
    }
    const char after = requested[spanLength];
    return after == '\0' || after == ' ' || after == '=' || after == '/' || after == '[';
}

// Moves offset past the word it returns, so repeated calls walk the text: a="b c" gives a, then =,
// then the quoted word b c without its quotes. At the end it returns false and leaves word as it
// was.
bool nextWord(const char* text, std::int32_t& offset, Word& word) {
    while (isSpace(text[offset])) ++offset;
    const char first = text[offset];
    if (first == '\0') return false;
    if (first == '"' || first == '\'') {
        word.quoted = true;
        word.start = offset + 1;
        std::int32_t end = word.start;
        while (text[end] != '\0' && text[end] != first) ++end;
        word.length = end - word.start;
        // An unclosed quote takes everything up to the NUL, and offset stays on the NUL so that
        // the next call returns false.
        offset = text[end] == '\0' ? end : end + 1;
        return true;
    }
    word.quoted = false;
    word.start = offset;
    std::int32_t end = offset;
    while (!endsWord(text[end])) ++end;
    // Without this step the word would be empty and offset would not move, so a caller looping
    // over words would never finish. The byte is not NUL, as that was ruled out above.
    if (end == offset) ++end;  // a delimiter stands as a word of its own
    word.length = end - offset;
    offset = end;
    return true;
}

void appendDecoded(const char* text, std::int32_t length, std::string& out) {
    // A reference is always longer than the bytes it decodes to, so this one reservation covers
    // the whole result.
    out.reserve(out.size() + static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        if (text[i] == '&') {
            const std::int32_t taken = decodeReference(text, i, length, out);
            if (taken > 0) {
                // The loop's own ++i accounts for the last byte. Decoded output is not examined
                // again, so "&amp;lt;" becomes "&lt;" and not "<".
                i += taken - 1;
                continue;
            }
        }
        out += text[i];
    }
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the original remains for
    // the writing pass.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    // vsnprintf returns a negative number on failure; that, like an empty result, gives an empty
    // string.
    if (length > 0) {
        result.resize(static_cast<std::size_t>(length));
        // The extra byte is for the terminating NUL, which lands on the string's own terminator.
        std::vsnprintf(&result[0], result.size() + 1, format, arguments);
    }
    va_end(arguments);
    return result;
}

}  // namespace xmlscan
