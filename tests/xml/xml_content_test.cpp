// What callers read from a parsed document: decoded texts and values, element names and
// the walk through the index.
#include <gtest/gtest.h>

#include <string>
#include <ostream>

#include "xml/xml_document.h"

namespace {

// getData of the root element "a" of a document, or a note when it does not parse.
std::string rootData(const std::string& document) {
    XmlDocument xml;
    if (!xml.setDocument(document.c_str())) return "parse failed: " + xml.errorText();
    if (!xml.findElement("a")) return "no root";
    return xml.getData();
}

struct DecodingCase {
    const char* encoded;
    const char* decoded;
};
void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.encoded; }

// Each encoded text without '<' or '"', so that it serves as content and as a value.
const DecodingCase kDecodingCases[] = {
    {"1 &lt; 2 &amp;&#65;&#x42;", "1 < 2 &AB"},
    {"&gt;&apos;&quot;", ">'\""},
    {"&#233;", "\xC3\xA9"},
    {"&#x20AC;", "\xE2\x82\xAC"},
    {"&#127;&#128;&#2047;&#2048;", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
    {"&#x1F600;", "\xF0\x9F\x98\x80"},  // above U+FFFF: four bytes
    {"&#x10000;&#x10FFFF;&#1114111;", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF"},
    {"&#xFFFF;&#xD7FF;&#xE000;", "\xEF\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"},
    {"&#xD800;&#xDFFF;&#55296;", "&#xD800;&#xDFFF;&#55296;"},  // surrogates name no character
    {"&#x110000;&#1114112;", "&#x110000;&#1114112;"},        // beyond U+10FFFF
    // A sign, a blank, a "0x" or any byte other than a digit is no reference: kept as written.
    {"&#-191;", "&#-191;"},
    {"&#-23;&#-1;&#x-41;", "&#-23;&#-1;&#x-41;"},
    {"&# 65;&#+66;&#x 43;", "&# 65;&#+66;&#x 43;"},
    {"&#x0x41;&#0x41;", "&#x0x41;&#0x41;"},
    {"&#65abc;&#65x;&#x41g;", "&#65abc;&#65x;&#x41g;"},
    {"&#65 ;&#x41\t;", "&#65 ;&#x41\t;"},
    {"&#xFFFFFFF;", "&#xFFFFFFF;"},        // beyond U+10FFFF
    {"&#1234567;", "&#1234567;"},
    // Leading zeros read as the value, however many.
    {"&#x00000041;&#0000000066;", "AB"},
    {"&#x0000000000000000000000000000000041;", "A"},
    {"&#x0000E9;", "\xC3\xA9"},
    {"&#00000000000000000000;", "&#00000000000000000000;"},  // still 0
    {"&#99999999999999999999999999;", "&#99999999999999999999999999;"},
    {"&#x10FFFF;x", "\xF4\x8F\xBF\xBFx"},
    {"&#-999999;", "&#-999999;"},
    {"&nbsp;", "&nbsp;"},
    {"&#;", "&#;"},
    {"&#0;", "&#0;"},
    {"&#X41;", "&#X41;"},
    {"&#x;", "&#x;"},
    {"&#12345678;", "&#12345678;"},      // beyond U+10FFFF
    {"&#x12345678;", "&#x12345678;"},
    {"&#xFFFFFFFF;", "&#xFFFFFFFF;"},
    {"&LT;&Amp;", "&LT;&Amp;"},
    {"&&amp;&", "&&&"},
    {"&lt", "&lt"},
    {"&#65", "&#65"},
    {"x&", "x&"},
};

class Decoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(Decoding, InTextContent) {
    EXPECT_EQ(rootData(std::string("<a>") + GetParam().encoded + "</a>"), GetParam().decoded);
}

TEST_P(Decoding, InAttributeValue) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument((std::string("<a v=\"") + GetParam().encoded + "\"/>").c_str()));
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("v"), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(References, Decoding, testing::ValuesIn(kDecodingCases));

TEST(Decoding, ReferenceMustEndInsideItsValueOrText) {
    // The bytes after the value or text piece hold a ';' within reach of the reference.
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<a v=\"&#65\" w=\";\" x=\"&lt\" y=\";\"/>"));
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("v"), "&#65");
    EXPECT_EQ(xml.getAttribute("x"), "&lt");
    EXPECT_EQ(rootData("<a>&#65<!-- ; -->&amp<?x;?>;</a>"), "&#65&amp;");
}

struct DataCase {
    const char* document;
    const char* data;
};
void PrintTo(const DataCase& c, std::ostream* out) { *out << c.document; }

const DataCase kDataCases[] = {
    {"<a>  x  </a>", "  x  "},
    {"<a>\r\n\tx\r\n</a>", "\r\n\tx\r\n"},
    {"<a>a>b</a>", "a>b"},
    {"<a>x>  <!--c--></a>", "x>"},  // a '>' ends the text: the blanks after it are a run of their own
    {"<a>x<!-- c -->y</a>", "xy"},
    {"<a> x <?pi ?> y </a>", " x  y "},
    {"<a><?>t<!-->u</a>", "tu"},  // the shortest instruction and comment
    {"<a>x <!-- c --> <!-- d --> y</a>", "x  y"},  // the whitespace-only run is dropped
    {"<a>a>b<!---->c&lt;</a>", "a>bc<"},
    {"<a><![CDATA[<b>&amp;]]></a>", "<b>&amp;"},
    {"<a><![CDATA[x]]> <![CDATA[y]]></a>", "xy"},
    {"<a>1&amp;<![CDATA[&amp;]]>2&amp;</a>", "1&&amp;2&"},
    {"<a><![CDATA[]]></a>", ""},
    {"<a>x<![CDATA]]>y</a>", "xy"},   // a section too short for its own brackets holds nothing
    {"<a><![C]]></a>", ""},
    {"<a><!-- only --></a>", ""},
    {"<a></a>", ""},
    {"<a/>", ""},
    {"<a><b/></a>", ""},
    {"<a>x<b>y</b>z</a>", ""},
};

class Data : public testing::TestWithParam<DataCase> {};

TEST_P(Data, OfRootElement) { EXPECT_EQ(rootData(GetParam().document), GetParam().data); }

INSTANTIATE_TEST_SUITE_P(Contents, Data, testing::ValuesIn(kDataCases));

TEST(Data, OfNestedElementsAndWithoutCurrentElement) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<r><a> one </a><b><c>two</c></b></r>"));
    EXPECT_EQ(xml.getData(), "");  // document level: no current element
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    EXPECT_EQ(xml.getData(), "");  // inside r, before any match
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getData(), " one ");
    ASSERT_TRUE(xml.findElement("b"));
    EXPECT_EQ(xml.getData(), "");
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("c"));
    EXPECT_EQ(xml.getData(), "two");
}

struct AttributeCase {
    const char* name;
    const char* value;
};
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

const char kAttributeTag[] =
    "<m name=\"x\" v='y' u=z w = \"1\" t\t=\n'2' q=\"a>b\" r='c>d' d=\"it's\" s='say \"hi\"' "
    "e=\"\" n=\"&lt;&#65;\" x:y=\"ns\" dup=\"first\" dup=\"second\">"
    "text v=\"not an attribute\"</m>";

const AttributeCase kAttributeCases[] = {
    {"name", "x"},  {"v", "y"},         {"u", ""},         {"w", "1"},
    {"t", "2"},     {"q", "a>b"},       {"r", "c>d"},      {"d", "it's"},
    {"s", "say \"hi\""}, {"e", ""},     {"n", "<A"},       {"x:y", "ns"},
    {"dup", "first"},    {"absent", ""}, {"nam", ""},      {"names", ""},
    {"Name", ""},   {"m", ""},          {"text", ""},
};

class Attribute : public testing::TestWithParam<AttributeCase> {};

TEST_P(Attribute, ReadFromStartTag) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument(kAttributeTag)) << xml.errorText();
    ASSERT_TRUE(xml.findElement("m"));
    EXPECT_EQ(xml.getAttribute(GetParam().name), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Forms, Attribute, testing::ValuesIn(kAttributeCases));

TEST(Attribute, UnquotedValueEndsTheSearch) {
    // After a name matched, its value must be the second word on: an unquoted value
    // leaves the attribute empty even when a quoted one follows later.
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<m u=z w=\"1\" u=\"2\"/>"));
    ASSERT_TRUE(xml.findElement("m"));
    EXPECT_EQ(xml.getAttribute("u"), "");
    EXPECT_EQ(xml.getAttribute("w"), "1");
}

TEST(Attribute, NothingWithoutCurrentElement) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<m a=\"1\"><c a=\"2\"/></m>"));
    EXPECT_EQ(xml.getAttribute("a"), "");
    ASSERT_TRUE(xml.findElement("m"));
    ASSERT_TRUE(xml.intoElement());
    EXPECT_EQ(xml.getAttribute("a"), "");
    ASSERT_TRUE(xml.findElement("c"));
    EXPECT_EQ(xml.getAttribute("a"), "2");
}

struct NameCase {
    const char* requested;
    bool found;
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.requested << '"'; }

// Requested names against the tag name Module.
const NameCase kNameCases[] = {
    {"Module", true},   {"Module ", true}, {"Module=x", true}, {"Module/", true},
    {"Module[2]", true}, {"Modules", false}, {"Mod", false},   {"module", false},
    {"Module\t", false}, {"", false},
};

class NameMatch : public testing::TestWithParam<NameCase> {};

TEST_P(NameMatch, AgainstModule) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<KELMORA><Modules id=\"s\"/><Module id=\"m\"/></KELMORA>"));
    ASSERT_TRUE(xml.findElement("KELMORA"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("Modules"));  // then only Module is left to search
    EXPECT_EQ(xml.findElement(GetParam().requested), GetParam().found);
    EXPECT_EQ(xml.getAttribute("id"), GetParam().found ? "m" : "s");
}

INSTANTIATE_TEST_SUITE_P(Names, NameMatch, testing::ValuesIn(kNameCases));

TEST(NameMatch, ModulesIsNotFoundAsModule) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<KELMORA><Modules/><Mod/><module/></KELMORA>"));
    ASSERT_TRUE(xml.findElement("KELMORA"));
    ASSERT_TRUE(xml.intoElement());
    EXPECT_FALSE(xml.findElement("Module"));
    EXPECT_TRUE(xml.findElement("Modules"));
}

TEST(Navigation, FindElementOnlyGoesForward) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<r><a i=\"1\"/><b i=\"2\"/><a i=\"3\"/></r>"));
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("b"));
    EXPECT_EQ(xml.getAttribute("i"), "2");
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("i"), "3");
    EXPECT_FALSE(xml.findElement("b"));
    EXPECT_EQ(xml.getAttribute("i"), "3");  // a failed search leaves the position
    EXPECT_FALSE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("i"), "3");

    xml.resetPosition();
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("i"), "1");
}

TEST(Navigation, RootLevelHasOnlyTheRoot) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<r><r/></r>"));
    EXPECT_FALSE(xml.intoElement());   // no current element
    EXPECT_FALSE(xml.outOfElement());  // at the document level
    ASSERT_TRUE(xml.findElement("r"));
    EXPECT_FALSE(xml.findElement("r"));  // the root has no sibling
    EXPECT_FALSE(xml.outOfElement());    // the root cannot be left upwards
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("r"));   // the inner r
    ASSERT_TRUE(xml.outOfElement());     // back on the root
    EXPECT_FALSE(xml.outOfElement());
    EXPECT_FALSE(xml.findElement("r"));
}

TEST(Navigation, OutAndIntoReturnsToTheSameChild) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument(
        "<r><g i=\"1\"><c i=\"1a\"/><c i=\"1b\"/><c i=\"1c\"/></g><g i=\"2\"><c i=\"2a\"/></g></r>"));
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("g"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("c"));
    ASSERT_TRUE(xml.findElement("c"));
    EXPECT_EQ(xml.getAttribute("i"), "1b");
    ASSERT_TRUE(xml.outOfElement());
    EXPECT_EQ(xml.getAttribute("i"), "1");
    ASSERT_TRUE(xml.intoElement());
    EXPECT_EQ(xml.getAttribute("i"), "1b");
    ASSERT_TRUE(xml.findElement("c"));
    EXPECT_EQ(xml.getAttribute("i"), "1c");
    ASSERT_TRUE(xml.outOfElement());
    ASSERT_TRUE(xml.findElement("g"));  // the search goes on after the first g
    EXPECT_EQ(xml.getAttribute("i"), "2");
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("c"));
    EXPECT_EQ(xml.getAttribute("i"), "2a");
}

TEST(Navigation, LeafHasNothingInside) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument("<r><a>text</a><b/></r>"));
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("a"));
    ASSERT_TRUE(xml.intoElement());
    EXPECT_FALSE(xml.findElement("b"));
    EXPECT_FALSE(xml.intoElement());
    ASSERT_TRUE(xml.outOfElement());
    EXPECT_EQ(xml.getData(), "text");
    EXPECT_TRUE(xml.findElement("b"));
}

// An end tag matches a start tag whose name goes on with '=' or '[' after the end tag's.
TEST(EndTagMatch, StopsAtEqualsAndBracket) {
    for (const char* document : {"<a=b></a>", "<a[1]></a>", "<r><a=b>x</a><a[1]/><a[2]></a></r>"}) {
        XmlDocument xml;
        EXPECT_TRUE(xml.setDocument(document)) << document << ": " << xml.errorText();
    }
}

// Documents whose root element r must be found with its attribute and text.
const char* const kAcceptedDocuments[] = {
    "<r a=\"1\">t</r>",
    "\xEF\xBB\xBF<r a=\"1\">t</r>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r a=\"1\">t</r>\r\n",
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE r [\n"
    "  <!ELEMENT r (#PCDATA)>\n"
    "  <!ATTLIST r a CDATA #IMPLIED>\n"
    "  <!ENTITY e 'x'>\n"
    "  <!NOTATION n SYSTEM 'n'>\n"
    "  <!-- a comment > in the subset -->\n"
    "  <?pi in the subset?>\n"
    "]>\n"
    "<!-- before --><?pi before?>text before\n"
    "<r a=\"1\">t</r>\n"
    "<!-- after --><?pi after?>text after > end",
    "<!DOCTYPE r><r a=\"1\">t</r>",
    "<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1\">t</r>",
    "<r a=\"1\"><?pi?>t<!---></r>",
    "<r\ta = '1'\n>t</r\n>",
    "<r a=\"1\">t</r >",
    "<r a=\"1\">t</r>\0<x/>",  // NUL ends the document
};

class AcceptedDocument : public testing::TestWithParam<const char*> {};

TEST_P(AcceptedDocument, RootIsFound) {
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument(GetParam())) << xml.errorText();
    EXPECT_EQ(xml.errorText(), "");
    ASSERT_TRUE(xml.findElement("r"));
    EXPECT_EQ(xml.getAttribute("a"), "1");
    EXPECT_EQ(xml.getData(), "t");
}

INSTANTIATE_TEST_SUITE_P(Prologues, AcceptedDocument, testing::ValuesIn(kAcceptedDocuments));

}  // namespace
