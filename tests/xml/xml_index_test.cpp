// The element index at scale: several record segments, deep nesting, long tags, and one
// document object parsing one text after another.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "xml/xml_document.h"

namespace {

// Builds large texts in memory, parses them and walks the result with findElement, intoElement and
// outOfElement, checking that each element visited carries the number it was written with. Element
// counts are placed around multiples of this constant, so that off-by-one errors at a segment's
// edge show up as a wrong number or a wrong count. siblings and expectSiblings work as a pair: one
// writes the numbers and the other reads them back from a freshly parsed document. The last tests
// turn from the number of elements to the length of a single tag, at the longest accepted value
// and one byte above it.
constexpr int kSegmentRecords = 65536;

// A root holding count elements <e i="k"/>, each padded to at least width bytes.
std::string siblings(int count, std::size_t width) {
    std::string text = "<r>";
    for (int k = 0; k < count; ++k) {
        std::string element = "<e i=\"" + std::to_string(k) + "\"";
        // The 2 is for the closing "/>". With width 100, <e i="7" has 8 bytes and gets 90 spaces,
        // which makes 100 in all. The test also keeps the unsigned subtraction from wrapping when
        // width is 0 or smaller than the element.
        if (element.size() + 2 < width) element.append(width - element.size() - 2, ' ');
        text += element + "/>";
    }
    return text + "</r>";
}

// Visits every child e of the root in order; each must carry its own number.
void expectSiblings(XmlDocument& xml, int count) {
    // The position must still be before the root, as it is right after a parse. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    int seen = 0;
    while (xml.findElement("e")) {
        // seen is both the count so far and the number expected next, so a skipped, repeated or
        // misplaced element stops the walk at once.
        ASSERT_EQ(xml.getAttribute("i"), std::to_string(seen)) << "element " << seen;
        ++seen;
    }
    EXPECT_EQ(seen, count);
    // A findElement that finds nothing must not move the position. The count has to be at least 1,
    // or there is no last element to read.
    EXPECT_EQ(xml.getAttribute("i"), std::to_string(count - 1));  // still on the last one
}

struct SiblingCase {
    int count;
    std::size_t width;  // wide elements make the first estimate of the store too large
};
void PrintTo(const SiblingCase& c, std::ostream* out) { *out << c.count << " x " << c.width; }

class ManySiblings : public testing::TestWithParam<SiblingCase> {};

TEST_P(ManySiblings, AcrossSegments) {
    XmlDocument xml;
    // The temporary text is destroyed at the end of this statement, so the walk below works only
    // on what the document keeps for itself.
    ASSERT_TRUE(xml.setDocument(siblings(GetParam().count, GetParam().width).c_str()))
        << xml.errorText();
    expectSiblings(xml, GetParam().count);
}

// With the root, 65534 elements make 65535 records and the one further record fills the segment at
// 65536; one element more spills into a second segment. The last case gives 131077 elements of 100
// bytes each.
INSTANTIATE_TEST_SUITE_P(Sizes, ManySiblings,
                         testing::Values(SiblingCase{kSegmentRecords - 2, 0},  // root + 1 fill one
                                         SiblingCase{kSegmentRecords - 1, 0},
                                         SiblingCase{3 * kSegmentRecords + 17, 0},
                                         SiblingCase{2 * kSegmentRecords + 5, 100}));

TEST(ElementIndex, GroupsAcrossSegments) {
    const int groups = 40000;  // 120,001 elements
    std::string text = "<r>";
    for (int g = 0; g < groups; ++g) {
        const std::string n = std::to_string(g);
        // For g = 7 this adds <g i="7"><c i="7.0">7</c><c i="7.1"/></g>, so text and attributes
        // both tell which group was reached.
        text += "<g i=\"" + n + "\"><c i=\"" + n + ".0\">" + n + "</c><c i=\"" + n + ".1\"/></g>";
    }
    text += "</r>";
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument(text.c_str())) << xml.errorText();
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    for (int g = 0; g < groups; ++g) {
        const std::string n = std::to_string(g);
        ASSERT_TRUE(xml.findElement("g")) << g;
        ASSERT_EQ(xml.getAttribute("i"), n);
        ASSERT_TRUE(xml.intoElement());
        ASSERT_TRUE(xml.findElement("c"));
        ASSERT_EQ(xml.getData(), n);
        ASSERT_TRUE(xml.findElement("c"));
        ASSERT_EQ(xml.getAttribute("i"), n + ".1");
        ASSERT_FALSE(xml.findElement("c"));
        // Leaving makes the enclosing g current again, even after the failed search for a third c,
        // so the next findElement("g") moves on to its sibling.
        ASSERT_TRUE(xml.outOfElement());
    }
    EXPECT_FALSE(xml.findElement("g"));
}

TEST(ElementIndex, NestedTenThousandDeep) {
    const int depth = 10000;
    std::string text;
    for (int d = 0; d < depth; ++d) text += "<e d=\"" + std::to_string(d) + "\">";
    text += "deep";
    for (int d = 0; d < depth; ++d) text += "</e>";
    XmlDocument xml;
    ASSERT_TRUE(xml.setDocument(text.c_str())) << xml.errorText();
    for (int d = 0; d < depth; ++d) {
        ASSERT_TRUE(xml.findElement("e")) << d;
        ASSERT_EQ(xml.getAttribute("d"), std::to_string(d));
        ASSERT_TRUE(xml.intoElement());
    }
    // The position is now inside the innermost element, which holds text but no child; going out
    // once makes that element current.
    EXPECT_FALSE(xml.findElement("e"));
    ASSERT_TRUE(xml.outOfElement());
    EXPECT_EQ(xml.getAttribute("d"), std::to_string(depth - 1));
    EXPECT_EQ(xml.getData(), "deep");
    // One step out is already done, so depth - 1 more lead from element 9999 to element 0, where a
    // further step must fail.
    for (int d = depth - 1; d > 0; --d) ASSERT_TRUE(xml.outOfElement()) << d;
    EXPECT_EQ(xml.getAttribute("d"), "0");
    EXPECT_FALSE(xml.outOfElement());
}

TEST(ElementIndex, NestedTenThousandDeepNotEnded) {
    std::string text;
    for (int d = 0; d < 10000; ++d) text += "<e>";
    XmlDocument xml;
    EXPECT_FALSE(xml.setDocument(text.c_str()));
    // The innermost open element is the one reported: it follows 9999 tags of 3 bytes, hence
    // 29997.
    EXPECT_EQ(xml.errorText(), "Element 'e' at offset 29997 not ended");
}

TEST(ElementIndex, OneObjectParsesManyTexts) {
    XmlDocument xml;
    const int large = 2 * kSegmentRecords + 100;
    ASSERT_TRUE(xml.setDocument(siblings(large, 0).c_str()));
    expectSiblings(xml, large);
    ASSERT_TRUE(xml.setDocument("<r><e i=\"0\"/></r>"));
    expectSiblings(xml, 1);
    EXPECT_FALSE(xml.setDocument("<r><e i=\"0\"/>"));
    EXPECT_FALSE(xml.findElement("r"));
    // This comes after a large, a tiny and a failed parse and needs more records than any of them,
    // so neither leftovers nor the earlier size may affect it.
    ASSERT_TRUE(xml.setDocument(siblings(3 * kSegmentRecords + 1, 0).c_str()));
    expectSiblings(xml, 3 * kSegmentRecords + 1);
}

// Lengths count the whole tag, brackets included. A start tag needs at least 9 bytes, or 10 for an
// empty element, and an end tag 4; less would wrap the unsigned padding in longTagDocument.
struct LongTagCase {
    int startTagLength;
    int endTagLength;  // 0: an empty element
    const char* message;  // empty: the document parses
};
void PrintTo(const LongTagCase& c, std::ostream* out) {
    *out << c.startTagLength << "/" << c.endTagLength;
}

// <r><a x="1" ...>text</a ...><b>after</b></r>, the tags of a padded to the lengths.
std::string longTagDocument(const LongTagCase& tags) {
    std::string text = "<r><a x=\"1\"";
    // Offset just past the start tag, which itself begins at 3 after <r>. For length 12 it is 15:
    // the 11 bytes so far get 3 spaces and a >, "text" takes 15 to 18, and the end tag starts at
    // 19, as the table expects.
    const std::size_t startTagEnd = 3 + static_cast<std::size_t>(tags.startTagLength);
    if (tags.endTagLength == 0) {
        text.append(startTagEnd - 2 - text.size(), ' ');
        text += "/>";
    } else {
        text.append(startTagEnd - 1 - text.size(), ' ');
        text += ">text</a";
        text.append(static_cast<std::size_t>(tags.endTagLength) - 4, ' ');
        text += ">";
    }
    return text + "<b>after</b></r>";
}

// The longest accepted tags are 4194303 bytes for a start tag or empty element and 1023 for an end
// tag; one byte more rejects the document. In the last row the end tag starts at 3 + 4194303 + 4 =
// 4194310.
const LongTagCase kLongTagCases[] = {
    {(1 << 22) - 1, (1 << 10) - 1, ""},
    {(1 << 22) - 1, 0, ""},
    {1 << 22, 4, "Element tag at offset 3 too long"},
    {1 << 22, 0, "Element tag at offset 3 too long"},
    {12, 1 << 10, "Element end tag at offset 19 too long"},
    {(1 << 22) - 1, 1 << 10, "Element end tag at offset 4194310 too long"},
};

class LongTag : public testing::TestWithParam<LongTagCase> {};

TEST_P(LongTag, KeptWholeOrRejected) {
    const LongTagCase& tags = GetParam();
    XmlDocument xml;
    const bool parsed = xml.setDocument(longTagDocument(tags).c_str());
    EXPECT_EQ(xml.errorText(), tags.message);
    if (*tags.message != '\0') {
        EXPECT_FALSE(parsed);
        // One tag that is too long fails the whole document, so not even the root before it can be
        // found.
        EXPECT_FALSE(xml.findElement("r"));
        return;
    }
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(xml.findElement("r"));
    ASSERT_TRUE(xml.intoElement());
    ASSERT_TRUE(xml.findElement("a"));
    EXPECT_EQ(xml.getAttribute("x"), "1");
    EXPECT_EQ(xml.getData(), tags.endTagLength == 0 ? "" : "text");
    // Reaching b and its text shows that the end of a was recorded at full length; a shortened
    // length would put what follows in the wrong place.
    ASSERT_TRUE(xml.findElement("b"));
    EXPECT_EQ(xml.getData(), "after");
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongTag, testing::ValuesIn(kLongTagCases));

}  // namespace
