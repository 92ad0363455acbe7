// Which encoding a document's bytes are in, as far as the reader's callers need to know:
// UTF-8, or the system's ANSI code page. The reader itself treats texts as bytes; a caller
// that turns a text into a file name must know which characters the bytes stand for.
// No Windows dependency.
#ifndef KELMORA_XML_XML_ENCODING_H
#define KELMORA_XML_XML_ENCODING_H

#include <cstddef>
#include <string>

enum class TextEncoding { Ansi, Utf8 };

// Why a document reads in its encoding.
enum class EncodingReason {
    ByteOrderMark,        // UTF-8: it starts with the UTF-8 byte-order mark
    DeclaresUtf8,         // UTF-8: its XML declaration names UTF-8, and its bytes are UTF-8
    ValidUtf8,            // UTF-8: no encoding declared, and its bytes are UTF-8
    DeclaresOther,        // ANSI: its XML declaration names another encoding
    NotUtf8,              // ANSI: no encoding declared, and its bytes are no UTF-8
    DeclaresUtf8NotUtf8,  // ANSI: it declares UTF-8, but its bytes are no UTF-8 (saved as ANSI)
};

struct EncodingVerdict {
    TextEncoding encoding = TextEncoding::Ansi;
    EncodingReason reason = EncodingReason::NotUtf8;
    std::string declared;  // the encoding named in the XML declaration, as written; may be empty
};

// From the document's bytes (up to its first NUL, as the reader holds it).
EncodingVerdict detectTextEncoding(const std::string& text);

// The reason in words: "it starts with a UTF-8 byte-order mark", ...
std::string encodingReasonText(const EncodingVerdict& verdict);

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates, up to U+10FFFF).
bool isValidUtf8(const char* text, std::size_t length);

#endif
