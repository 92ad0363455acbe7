// The selectors' text store and number conversion.
#include "selectors/decimal_text.h"
#include "selectors/text_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A store block between guard bytes, so that a write past either end shows.
struct GuardedBlock {
    static constexpr std::size_t guard = 64;
    // Guard, block, guard, all filled with 0x5A. The texts the tests append contain no 'Z' (0x5A),
    // so a stray byte of theirs in a guard always differs.
    std::vector<char> bytes = std::vector<char>(TextStore::capacity + 2 * guard, '\x5A');
    // Points into the vector, so the GuardedBlock has to outlive the store built on it.
    char* block() { return bytes.data() + guard; }
    bool guardsIntact() const {
        // One pass covers both guards: i counts up from the front and down from the back.
        for (std::size_t i = 0; i < guard; ++i)
            if (bytes[i] != '\x5A' || bytes[bytes.size() - 1 - i] != '\x5A') return false;
        return true;
    }
};

} // namespace

TEST(TextStore, AppendsTextsOneAfterTheOtherWithTheirTerminators) {
    GuardedBlock storage;
    TextStore store(storage.block());
    const char* first = store.append("Europe");
    const char* second = store.append("Europe");
    ASSERT_EQ(first, storage.block());
    ASSERT_EQ(second, storage.block() + 7);  // a copy of its own, after the first NUL
    EXPECT_STREQ(first, "Europe");
    EXPECT_STREQ(second, "Europe");
    // Two times six letters and a NUL.
    EXPECT_EQ(store.used(), 14u);
}

TEST(TextStore, StoresNothingThatWouldPassTheEnd) {
    GuardedBlock storage;
    TextStore store(storage.block());
    // Fill up to two bytes before the end: one byte of text plus its NUL still fits.
    std::string big(TextStore::capacity - 3, 'x');
    ASSERT_NE(store.append(big), nullptr);
    // The refused text must leave used() alone, or the one-letter text below would no longer fit.
    EXPECT_EQ(store.append("ab"), nullptr) << "3 bytes into 2";
    EXPECT_EQ(store.used(), TextStore::capacity - 2);
    const char* last = store.append("a");
    ASSERT_EQ(last, storage.block() + TextStore::capacity - 2);
    EXPECT_STREQ(last, "a");
    EXPECT_EQ(store.append(""), nullptr) << "even an empty text needs its NUL";
    EXPECT_TRUE(storage.guardsIntact());
}

TEST(TextStore, RefusesATextLongerThanTheWholeStore) {
    GuardedBlock storage;
    TextStore store(storage.block());
    // The NUL makes this capacity + 1 bytes, one too many; the text of capacity - 1 below fills
    // the store exactly.
    EXPECT_EQ(store.append(std::string(TextStore::capacity, 'y')), nullptr);
    EXPECT_EQ(store.used(), 0u);
    EXPECT_NE(store.append(std::string(TextStore::capacity - 1, 'y')), nullptr);
    EXPECT_TRUE(storage.guardsIntact());
}

TEST(TextStore, WithoutABlockHoldsNothing) {
    TextStore store(nullptr);
    EXPECT_EQ(store.append("x"), nullptr);
}

TEST(DecimalText, ReadsLikeTheDataFilesWriteNumbers) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit, so "0x10" gives 0. Values beyond 32 bits stop at the nearest limit. The lowest
    // value is written as -2147483647 - 1 because 2147483648 does not fit an int.
    const struct { const char* text; std::int32_t value; } cases[] = {
        {"42500", 42500},       {"  \t17", 17},          {"+5", 5},
        {"-1", -1},             {"123x", 123},           {"letters", 0},
        {"", 0},                {"- 3", 0},              {"65537", 65537},
        {"2147483647", 2147483647}, {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
        {"0x10", 0},            {"007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(decimalValue(c.text), c.value) << '"' << c.text << '"';
}
