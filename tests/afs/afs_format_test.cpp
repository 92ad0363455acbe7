// The pure archive reading: block size, header, and the patch-file-name rule.
#include "afs/afs_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(AfsFormat, TocSizeIsTheNextMultipleOf2048AboveTheEntryTable) {
    struct Case { std::uint32_t entries; std::uint32_t tocSize; };
    const Case cases[] = {
        {0, 2048},    {1, 2048},    {254, 2048},  // 8 + 8*254 = 2040
        {255, 4096},                              // 8 + 8*255 = 2048: strictly greater
        {511, 6144},  {1000, 8192},
        {0x1FFFFEFE, 0xFFFFF800},                 // the largest count that still fits
    };
    for (const Case& c : cases) {
        std::uint32_t size = 0;
        EXPECT_TRUE(afs::tocSizeFor(c.entries, &size)) << c.entries;
        EXPECT_EQ(size, c.tocSize) << c.entries;
    }
}

TEST(AfsFormat, TocSizeThatDoesNotFit32BitsIsRefused) {
    for (std::uint32_t entries : {0x1FFFFEFFu, 0x20000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::uint32_t size = 12345;
        EXPECT_FALSE(afs::tocSizeFor(entries, &size)) << entries;
        EXPECT_EQ(size, 12345u) << "left untouched";
    }
}

TEST(AfsFormat, HeaderNeedsEightBytesAndTheExactMagic) {
    const unsigned char archive[] = {'A', 'F', 'S', 0, 0x34, 0x12, 0, 0};
    std::uint32_t count = 0;
    EXPECT_TRUE(afs::readArchiveHeader(archive, sizeof archive, &count));
    EXPECT_EQ(count, 0x1234u);

    for (std::size_t length = 0; length < 8; ++length)
        EXPECT_FALSE(afs::readArchiveHeader(archive, length, &count)) << length;

    const unsigned char fourthByteNotZero[] = {'A', 'F', 'S', ' ', 1, 0, 0, 0};
    const unsigned char lowerCase[] = {'a', 'f', 's', 0, 1, 0, 0, 0};
    EXPECT_FALSE(afs::readArchiveHeader(fourthByteNotZero, 8, &count));
    EXPECT_FALSE(afs::readArchiveHeader(lowerCase, 8, &count));
}

TEST(AfsFormat, EntryFieldsAreLittleEndianPairsAfterTheHeader) {
    EXPECT_EQ(afs::entryOffsetField(0), 8u);
    EXPECT_EQ(afs::entrySizeField(0), 12u);
    EXPECT_EQ(afs::entryOffsetField(12), 104u);
    unsigned char bytes[4];
    afs::writeLittleEndian32(bytes, 0x80FF0102);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_EQ(afs::readLittleEndian32(bytes), 0x80FF0102u);
}

TEST(AfsFormat, PatchFileNameRule) {
    struct Case { const char* name; bool taken; std::int32_t entry; };
    const Case cases[] = {
        {"crowd_12.bin", true, 12},
        {"my_voice_7.ADX", true, 7},      // only the last underscore counts; any case
        {"x_007.bin", true, 7},           // leading zeros
        {"x_0.Bin", true, 0},
        {"x_+5.adx", true, 5},            // a sign is kept
        {"x_-3.bin", true, -3},           // negative: read here, passed over by the table
        {"x_-0007.ADX", true, -7},
        {"x_ 9.bin", false, 0},           // no white space before the number
        {"x_9. bin", false, 0},           // nor before the extension
        {"x_20. bin", false, 0},
        {"x_9.bin old", false, 0},        // the extension is the whole rest of the name
        {"kit_5.bin (old)", false, 0},
        {"kit_6.bin old", false, 0},
        {"kit_7.bin OFF", false, 0},
        {"x_1.bIN\t", false, 0},
        {"x_1.bin ", false, 0},
        {"x_2147483647.bin", true, 2147483647},
        {"x_-2147483648.bin", true, -2147483647 - 1},
        {"x_3.bin.old", false, 0},        // the extension reads as bin.old
        {"x_3.wav", false, 0},
        {"x_3.bi", false, 0},
        {"x_3.binx", false, 0},
        {"crowd12.bin", false, 0},        // no underscore
        {"x_3", false, 0},                // no point, no extension
        {"x_3.", false, 0},               // no extension
        {"x_.bin", false, 0},             // no number
        {"x_y.bin", false, 0},
        {"x_-.bin", false, 0},
        {"x_3 .bin", false, 0},           // the point must follow the number
        {"x_2147483648.bin", false, 0},   // does not fit 32 bits
        {"x_99999999999999999999.bin", false, 0},
        {"x_-2147483649.bin", false, 0},
        {"_12.adx", true, 12},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t entry = 4242;
        EXPECT_EQ(afs::patchFileEntry(c.name, &entry), c.taken) << c.name;
        EXPECT_EQ(entry, c.taken ? c.entry : 4242) << c.name;

        // The extension is everything after the point, in full.
        const char* underscore = std::strrchr(c.name, '_');
        const char* point = underscore ? std::strchr(underscore, '.') : nullptr;
        if (c.taken) {
            ASSERT_NE(point, nullptr) << c.name;
            EXPECT_TRUE(!strcasecmp(point, ".bin") || !strcasecmp(point, ".adx")) << c.name;
        }
    }
}

} // namespace
