// The byte-level pieces of the XML reader: the token scanner, the word scanner, the name
// match and the decoding of references. All of them read a NUL-terminated text and never
// look past its NUL.
#ifndef KELMORA_XML_XML_SCAN_H
#define KELMORA_XML_XML_SCAN_H

#include <cstdint>
#include <string>

namespace xmlscan {

enum class TokenKind {
    MarkupDeclaration,  // <!ELEMENT, <!ATTLIST, <!ENTITY, <!NOTATION outside a doctype
    StartTag,
    EndTag,
    ProcessingInstruction,
    Comment,
    CdataSection,
    Doctype,
    Whitespace,
    Text,
    Error,      // the message tells why
    EndOfText,
};

struct Token {
    TokenKind kind = TokenKind::EndOfText;
    std::int32_t start = 0;
    std::int32_t length = 0;
    bool emptyElement = false;  // a start tag ending in "/>"
    std::int32_t nameStart = 0; // the tag or instruction name's span in the text
    std::int32_t nameLength = 0;
};

// Reads the token at text[start]; the next token starts at token.start + token.length.
// On TokenKind::Error the message is set.
void scanToken(const char* text, std::int32_t start, Token& token, std::string& message);

// True when the span of spanLength bytes is the whole of the requested name: the name
// continues after it with NUL, space, '=', '/' or '['.
bool nameMatches(const char* span, std::int32_t spanLength, const char* requested);

struct Word {
    std::int32_t start = 0;   // first byte (after the opening quote of a quoted word)
    std::int32_t length = 0;
    bool quoted = false;
};

// Reads the word at or after text[offset] and moves offset past it; false at the end.
bool nextWord(const char* text, std::int32_t& offset, Word& word);

// Appends the length bytes at text to out, their references decoded; a reference must lie
// wholly within those bytes.
void appendDecoded(const char* text, std::int32_t length, std::string& out);

// printf-style formatting into a string as long as the result needs.
std::string formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace xmlscan

#endif
