// Which encoding a document's paths and file names are read in: UTF-8 for a byte-order mark,
// a declaration of UTF-8 over UTF-8 bytes, or no declaration and UTF-8 bytes; the ANSI code
// page otherwise.
#include <gtest/gtest.h>

#include <string>

#include "xml/xml_encoding.h"

namespace {

struct EncodingCase {
    const char* name;
    std::string text;
    TextEncoding encoding;
    EncodingReason reason;
    const char* declared;
};

const std::string kUtf8Name = "<a>Est\xC3\xA1" "dios</a>";
const std::string kAnsiName = "<a>Est\xE1" "dios</a>";

TEST(TextEncodingOfADocument, FromTheMarkTheDeclarationAndTheBytes) {
    const EncodingCase cases[] = {
        {"mark", "\xEF\xBB\xBF" + kUtf8Name, TextEncoding::Utf8, EncodingReason::ByteOrderMark, ""},
        {"mark over ANSI bytes", "\xEF\xBB\xBF" + kAnsiName, TextEncoding::Utf8, EncodingReason::ByteOrderMark, ""},
        {"mark, then a declaration of another encoding",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + kUtf8Name, TextEncoding::Utf8,
         EncodingReason::ByteOrderMark, "windows-1252"},
        {"declares utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kUtf8Name, TextEncoding::Utf8,
         EncodingReason::DeclaresUtf8, "utf-8"},
        {"declares UTF8 in single quotes, blanks around =",
         "<?xml version='1.0' encoding = 'UTF8' ?>\n" + kUtf8Name, TextEncoding::Utf8,
         EncodingReason::DeclaresUtf8, "UTF8"},
        {"declares utf-8 over ANSI bytes", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kAnsiName,
         TextEncoding::Ansi, EncodingReason::DeclaresUtf8NotUtf8, "utf-8"},
        {"declares windows-1252 over UTF-8 bytes", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + kUtf8Name,
         TextEncoding::Ansi, EncodingReason::DeclaresOther, "windows-1252"},
        {"declares ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kAnsiName, TextEncoding::Ansi,
         EncodingReason::DeclaresOther, "ISO-8859-1"},
        {"a declaration without encoding, UTF-8 bytes", "<?xml version=\"1.0\"?>" + kUtf8Name, TextEncoding::Utf8,
         EncodingReason::ValidUtf8, ""},
        {"no declaration, UTF-8 bytes", kUtf8Name, TextEncoding::Utf8, EncodingReason::ValidUtf8, ""},
        {"no declaration, ASCII only", "<a>patches</a>", TextEncoding::Utf8, EncodingReason::ValidUtf8, ""},
        {"no declaration, ANSI bytes", kAnsiName, TextEncoding::Ansi, EncodingReason::NotUtf8, ""},
        {"an encoding named in a later instruction is no declaration",
         "<!-- x --><?xml version=\"1.0\" encoding=\"windows-1252\"?>" + kUtf8Name, TextEncoding::Utf8,
         EncodingReason::ValidUtf8, ""},
        {"a word ending in encoding is not it", "<?xml version=\"1.0\" xencoding=\"windows-1252\"?>" + kUtf8Name,
         TextEncoding::Utf8, EncodingReason::ValidUtf8, ""},
        {"<?xml-stylesheet is no declaration", "<?xml-stylesheet encoding=\"windows-1252\"?>" + kUtf8Name,
         TextEncoding::Utf8, EncodingReason::ValidUtf8, ""},
        {"an unterminated declaration", "<?xml version=\"1.0\" encoding=\"windows-1252\"", TextEncoding::Utf8,
         EncodingReason::ValidUtf8, ""},
        {"empty", "", TextEncoding::Utf8, EncodingReason::ValidUtf8, ""},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodingVerdict verdict = detectTextEncoding(c.text);
        EXPECT_EQ(verdict.encoding, c.encoding);
        EXPECT_EQ(verdict.reason, c.reason);
        EXPECT_EQ(verdict.declared, c.declared);
        EXPECT_FALSE(encodingReasonText(verdict).empty());
    }
}

TEST(TextEncodingOfADocument, Utf8IsWellFormedShortestFormsUpToU10FFFF) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain ASCII", true},
        {"\xC3\xA9", true},                 // é
        {"\xE2\x82\xAC", true},             // €
        {"\xF0\x9F\x98\x80", true},         // U+1F600
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
        {"\xE1", false},                    // a code page byte
        {"\xC3", false},                    // cut
        {"\xE2\x82", false},
        {"\xC0\xAF", false},                // overlong
        {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                    // a lone continuation byte
        {"\xC3\x28", false},
        {"\xFF\xFE", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << testing::PrintToString(c.bytes);
}

} // namespace
