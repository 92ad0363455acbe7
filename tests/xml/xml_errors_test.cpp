// The result and the error text of every parse failure, from a text and from a file, and
// what load does with the file itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "temporary_file.h"
#include "xml/xml_document.h"

namespace {

// Feeds malformed and well-formed texts to XmlDocument and compares errorText word for word, then
// does the same through files. One table drives two parameterised tests: a row goes to setDocument
// as a text and to load as a file, where the expected text gains the size in front. Both share
// expectNoElements, which checks that no element, attribute or data can be reached after a
// failure. The Load tests cover files that are missing, hold NUL bytes, are too large or yield
// fewer bytes than their size. A row's message must not be null, since the tests dereference it.
struct ErrorCase {
    std::string document;
    const char* message;  // empty: the document parses
};
// GoogleTest finds this by argument lookup when it shows a parameter; PrintToString escapes
// control bytes, so a row of tabs and line ends stays readable.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << testing::PrintToString(c.document); }

// Offsets count bytes from 0 to the < of a tag: in <a/><b/> the second element starts at 4. A
// mismatch message differs for the end tag: in <a></b> the < stands at 3 and the expected 4 is the
// slash. A > inside quotes does not close a tag, so <b c="x>" is unterminated although its quote
// is closed. The names a and ab are paired both ways round, so that a comparison over only the
// shorter length would show.
const ErrorCase kErrorCases[] = {
    {"", "Empty document"},
    {" \t\r\n", "Root element not found"},
    {"text only", "Root element not found"},
    {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a>", "Root element not found"},
    {"< a/>", "Incorrect tag name character at offset 0"},
    {"<a><1/></a>", "Incorrect tag name character at offset 3"},
    {"<a><\xC3\xA9/></a>", "Incorrect tag name character at offset 3"},
    {"<a><!x></a>", "Incorrect ! tag at offset 3"},
    {"<!DOCTYPE a [<!DOCTYPE b>]><a/>", "Incorrect ! tag at offset 0"},
    {"<a><!-x></a>", "Incorrect comment tag at offset 3"},
    {"<a><![x]></a>", "Incorrect tag at offset 3"},
    {"<a b='1>", "Element tag at offset 0 unterminated"},
    {"<a><b c=\"x>\"", "Element tag at offset 3 unterminated"},
    {"<a></a", "Element end tag at offset 3 unterminated"},
    {"<a><![CDATA[x]]</a>", "CDATA Section at offset 3 unterminated"},
    {"<?xml version=\"1.0\"", "Processing instruction at offset 0 unterminated"},
    {"<?>", "Processing instruction at offset 0 unterminated"},
    {"<a/><!-- c ->", "Comment at offset 4 unterminated"},
    {"<!DOCTYPE a [", "Doctype at offset 0 unterminated"},
    {"<!DOCTYPE a [<!-- c -->]", "Doctype at offset 0 unterminated"},
    {"<a><", "tag at offset 3 unterminated"},
    {"<a><!", "tag at offset 3 unterminated"},
    {"<a><!-", "tag at offset 3 unterminated"},
    {"<a/><!ELEMENT a ANY", "tag at offset 4 unterminated"},
    {"<!ELEMENT a ANY><a/>", "Markup declaration at offset 0 outside a doctype"},
    {"<a><!ATTLIST a b CDATA #IMPLIED></a>", "Markup declaration at offset 3 outside a doctype"},
    {"<a><!NOTATION n SYSTEM 'n'></a>", "Markup declaration at offset 3 outside a doctype"},
    {"<a/><b/>", "Element 'b' at offset 4 is sibling to root"},
    {"<a></a> <bb>", "Element 'bb' at offset 8 is sibling to root"},
    {"</a>", "No start tag for end tag 'a' at offset 0"},
    {"<a/></a >", "No start tag for end tag 'a' at offset 4"},
    {"<a></b>", "End tag 'b' at offset 4 does not match start tag 'a' at offset 0"},
    {"<a><b></a></b>", "End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
    {"<ab></a>", "End tag 'a' at offset 5 does not match start tag 'ab' at offset 0"},
    {"<a></ab>", "End tag 'ab' at offset 4 does not match start tag 'a' at offset 0"},
    {"<a></>", "End tag '' at offset 4 does not match start tag 'a' at offset 0"},
    {"<a><b>", "Element 'b' at offset 3 not ended"},
    {"<a><b/>text", "Element 'a' at offset 0 not ended"},
    {"<a></a>", ""},
    {"<a x=\"1\"><b>t</b></a>", ""},
};

class ParseError : public testing::TestWithParam<ErrorCase> {};

// With no current element, getAttribute and getData are expected to give empty strings. The
// attribute x is the one FromText sets to "old" beforehand, so a leftover element would show here.
void expectNoElements(XmlDocument& xml) {
    EXPECT_FALSE(xml.findElement("a"));
    EXPECT_FALSE(xml.findElement("b"));
    EXPECT_FALSE(xml.intoElement());
    EXPECT_EQ(xml.getAttribute("x"), "");
    EXPECT_EQ(xml.getData(), "");
}

TEST_P(ParseError, FromText) {
    const ErrorCase& error = GetParam();
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<a x=\"old\"/>"));  // a failure leaves no element behind
    const bool parsed = xml.setDocument(error.document.c_str());
    EXPECT_EQ(xml.errorText(), error.message);
    // The message decides the result as well: an empty one expects both success and an empty
    // errorText.
    EXPECT_EQ(parsed, *error.message == '\0');
    if (parsed) {
        EXPECT_TRUE(xml.findElement("a"));
    } else {
        expectNoElements(xml);
    }
}

TEST_P(ParseError, FromFileAfterSizeMessage) {
    const ErrorCase& error = GetParam();
    TemporaryFile file(error.document);
    XmlDocument xml;
    const bool parsed = xml.load(file.path().c_str());
    // load reports the size on success too: <a></a> gives "7 bytes" alone, while </a> gives "4
    // bytes, No start tag for end tag 'a' at offset 0".
    std::string expected = std::to_string(error.document.size()) + " bytes";
    if (*error.message != '\0') expected += std::string(", ") + error.message;
    EXPECT_EQ(xml.errorText(), expected);
    EXPECT_EQ(parsed, *error.message == '\0');
    if (!parsed) expectNoElements(xml);
}

// The offsets the table's message writes after "offset ", in its order.
std::vector<std::int32_t> offsetsWritten(const std::string& message) {
    std::vector<std::int32_t> offsets;
    for (std::size_t at = message.find("offset "); at != std::string::npos; at = message.find("offset ", at + 1))
        offsets.push_back(static_cast<std::int32_t>(std::stol(message.substr(at + 7))));
    return offsets;
}

// The places of the result are the reader's own fields, the same the message names: a
// caller points at the fault without reading it back out of the words.
TEST_P(ParseError, PlacesAndStageAreFieldsOfTheResult) {
    const ErrorCase& error = GetParam();
    TemporaryFile file(error.document);
    XmlDocument xml;
    xml.load(file.path().c_str());
    EXPECT_EQ(xml.errorPlaces(), offsetsWritten(error.message));
    EXPECT_EQ(xml.stage(), *error.message == '\0' ? XmlDocument::Stage::Parsed : XmlDocument::Stage::NotParsed);
    xml.setDocument(error.document.c_str());
    EXPECT_EQ(xml.errorPlaces(), offsetsWritten(error.message));
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseError, testing::ValuesIn(kErrorCases));

TEST(ParseError, AFileNotReadHasNoPlace) {
    XmlDocument xml;
    ASSERT_FALSE(xml.setDocument("<a><b>"));
    ASSERT_EQ(xml.errorPlaces(), std::vector<std::int32_t>{3});
    EXPECT_FALSE(xml.load("no such folder/no such file.xml"));
    EXPECT_EQ(xml.stage(), XmlDocument::Stage::NotRead);
    EXPECT_TRUE(xml.errorPlaces().empty());
}

// The parameterised tests run under the name Messages/ParseError, so this plain TEST can use the
// suite name ParseError with a different fixture.
TEST(ParseError, ConstructedDocumentIsEmpty) {
    XmlDocument xml;
    EXPECT_EQ(xml.errorText(), "Empty document");
    expectNoElements(xml);
    EXPECT_FALSE(xml.setDocument());
    EXPECT_EQ(xml.errorText(), "Empty document");
}

TEST(ParseError, LongNamesAreNeverCut) {
    // Far longer than a typical fixed message buffer, so a name cut on its way into errorText
    // would fail the comparison.
    const std::string name(5000, 'n');
    XmlDocument xml;
    EXPECT_FALSE(xml.setDocument(("<" + name + ">").c_str()));
    EXPECT_EQ(xml.errorText(), "Element '" + name + "' at offset 0 not ended");
}

TEST(Load, MissingFileKeepsDocumentAndPosition) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<r><a i=\"1\"/><a i=\"2\"/></r>"));
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("a"));
    std::string missing;
    {
        // The inner scope ends the TemporaryFile before load runs; the test relies on the file
        // being gone by then, with its path kept in missing.
        TemporaryFile removed("");
        missing = removed.path();
    }
    EXPECT_FALSE(xml.load(missing.c_str()));
    // Only the system's text is expected, with no size in front, unlike a file that was read and
    // failed to parse.
    EXPECT_EQ(xml.errorText(), std::strerror(ENOENT));
    EXPECT_EQ(xml.getAttribute("i"), "1");
    // Finding the second a shows that the failed load left the position on the first; a reset
    // position would be outside r, where there is no a.
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("i"), "2");
}

TEST(Load, ReadsRawBytesUpToTheFirstNul) {
    // Line ends and ^Z as they stand; a second root after the NUL is never seen.
    const char raw[] = "<r a=\"1\">x\r\ny\n\r\x1A z</r>\0<second/>";
    // The explicit length carries the bytes after the inner NUL into the file; the 1 taken off is
    // the terminator the compiler adds to the literal.
    TemporaryFile file(std::string(raw, sizeof raw - 1));
    XmlDocument xml;
    ASSERT_TRUE(xml.load(file.path().c_str())) << xml.errorText();
    // The size covers the whole file, not just the parsed part: 22 bytes up to </r>, the NUL, and
    // 9 for <second/>.
    EXPECT_EQ(xml.errorText(), "32 bytes");
    ASSERT_TRUE(xml.findElement("r"));
    EXPECT_EQ(xml.getData(), "x\r\ny\n\r\x1A z");
}

TEST(Load, NulFirstIsAnEmptyDocument) {
    // The length is needed because a string built from the bare literal would stop at the NUL and
    // leave the file empty, giving 0 bytes instead of 5.
    TemporaryFile file(std::string("\0<r/>", 5));
    XmlDocument xml;
    EXPECT_FALSE(xml.load(file.path().c_str()));
    EXPECT_EQ(xml.errorText(), "5 bytes, Empty document");
}

TEST(Load, ReplacesAnEarlierDocument) {
    TemporaryFile first("<r><old/></r>");
    TemporaryFile second("<r><new/></r>");
    XmlDocument xml;
    ASSERT_TRUE(xml.load(first.path().c_str()));
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.load(second.path().c_str()));
    ASSERT_TRUE(xml.findElement("r"));  // the position was reset
    ASSERT_TRUE(xml.intoElement());
    EXPECT_FALSE(xml.findElement("old"));
    EXPECT_TRUE(xml.findElement("new"));
}

// A file that cannot be removed is still open (the system keeps an open file in place).
bool removable(const std::string& path) { return std::remove(path.c_str()) == 0; }

// Files too large to read: a sparse file of the size, its first bytes a document. Whatever
// the reason, load fails with its message, leaves no file open and throws nothing.
TEST(LoadLimits, AFileTooLargeForTheTextFailsWithItsMessageAndIsClosed) {
    constexpr std::uint64_t kGiB = 1ull << 30;
    const struct {
        std::uint64_t size;
        const char* message;
    } cases[] = {
        {kGiB, "File too large"},             // more than a text holds on a 32-bit build
        {kGiB + kGiB / 2, "File too large"},
        {(1ull << 31) - 1, "File too large"},
        {1ull << 31, "File too large"},
        {(1ull << 32) + 10, "File too large"},  // not 10 bytes: the size does not wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        if (c.size < (1ull << 31) && c.size <= std::string().max_size())
            continue;  // a 64-bit build would read it all
        TemporaryFile file("<r/>");
        std::filesystem::resize_file(file.path(), c.size);
        ASSERT_EQ(std::filesystem::file_size(file.path()), c.size);
        XmlDocument xml;
        EXPECT_FALSE(xml.load(file.path().c_str()));
        EXPECT_EQ(xml.errorText(), c.message);
        EXPECT_FALSE(xml.findElement("r"));
        EXPECT_TRUE(removable(file.path())) << "the file was left open";
    }
}

// A file that yields fewer bytes than its size: the kernel's text files report a page.
TEST(LoadLimits, AShortReadGivesWhatWasReadAndSaysSo) {
#ifdef _WIN32
    // A Windows build reaches the kernel's file only where drive Z: leads to the root of a Linux
    // system; elsewhere the open fails and the test is skipped.
    const std::string path = "Z:\\sys\\devices\\system\\cpu\\online";
#else
    const std::string path = "/sys/devices/system/cpu/online";
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "no " << path;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With 4096 bytes or more the read would not fall short of the size expected below, and the
    // test would prove nothing.
    ASSERT_LT(bytes.size(), 4096u);
    XmlDocument xml;
    EXPECT_FALSE(xml.load(path.c_str()));
    // The content is a processor list, not XML, so parsing fails too: "0-7" with a line end would
    // give "4 of 4096 bytes, Root element not found".
    EXPECT_EQ(xml.errorText(), std::to_string(bytes.size()) + " of 4096 bytes, Root element not found");
}

}  // namespace
