// The one filler of a record from a data file's entry, by a field table: each kind of field
// as the selectors and the checker both take it.
#include "core/debug_log.h"
#include "selectors/record_fields.h"
#include "selectors/text_store.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const RecordField kFields[] = {
    {"name", 0, FieldKind::InlineText, 6},  // 5 bytes and the NUL
    {"text", 8, FieldKind::PointedText, 4},
    {"byte", 12, FieldKind::Number, 8},
    {"half", 14, FieldKind::Number, 16},
    {"word", 16, FieldKind::Number, 32},
};
const FieldTable kTable = fieldTableOf(kFields);

std::uint32_t word(const std::uint8_t* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

struct Filled {
    std::vector<std::uint8_t> record;
    std::vector<std::string> said;
};

Filled fill(const std::string& attributes, char* block) {
    XmlDocument document;
    EXPECT_TRUE(document.setDocument(("<e " + attributes + "/>").c_str()));
    EXPECT_TRUE(document.findElement("e"));
    Filled filled;
    filled.record.assign(20, 0xAA);
    TextStore texts(block);
    const DebugLogCapture capture;
    fillRecordFields(kTable, document, filled.record.data(), 3, texts, {"Mod", "entry"});
    filled.said = capture.lines();
    return filled;
}

TEST(RecordFields, EachKindIsSetAsItsTableSaysAndAnAbsentAttributeKeepsTheField) {
    std::vector<char> block(TextStore::capacity);
    const Filled filled = fill("name=\"abcdefgh\" text=\"hello\" byte=\"300\" half=\"-1\" word=\"-5\"", block.data());
    const std::uint8_t* record = filled.record.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record)), "abcde");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(word(record + 8)))), "hello");
    EXPECT_EQ(record[12], 300 & 0xFF);
    EXPECT_EQ(record[13], 0xAA) << "an 8-bit field writes one byte";
    EXPECT_EQ(storedNumber(record, kFields[2]), 300 & 0xFF);
    EXPECT_EQ(storedNumber(record, kFields[3]), 0xFFFF);
    EXPECT_EQ(storedNumber(record, kFields[4]), -5);
    EXPECT_EQ(filled.said, std::vector<std::string>{"Mod: name of entry 3 is longer than 5 bytes, cut"});

    const Filled none = fill("other=\"1\"", block.data());
    EXPECT_EQ(none.record, std::vector<std::uint8_t>(20, 0xAA));
    EXPECT_TRUE(none.said.empty());
}

TEST(RecordFields, ATextWithoutRoomIsKeptAsItWasAndSaidSo) {
    const Filled filled = fill("text=\"hello\"", nullptr);
    EXPECT_EQ(word(filled.record.data() + 8), 0xAAAAAAAAu);
    EXPECT_EQ(filled.said, std::vector<std::string>{"Mod: no room left for the text of entry 3, kept as it was"});
}

} // namespace
