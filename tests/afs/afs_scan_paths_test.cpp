// The paths a folder scan writes into the slots: for every folder form and every kind of
// name, exactly the folder joined with the name by PathBuffer::join, and nothing for a
// name whose join would not fit a path.
#include "afs/afs_patch_table.h"

#include "afs_test_support.h"
#include "core/path_buffer.h"
#include "support/game_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(AfsScanPaths, EverySlotIsTheFolderJoinedWithTheName) {
    GameFolder game("scanpaths");
    game.writeFile("sample.afs", afstest::makeArchive(std::vector<std::string>(12, "entry")));
    const std::vector<std::string> names = {
        "crowd_0.bin",      // plain
        "my-voice_1.ADX",   // plain, with '-' and upper case
        "x.y_2.bin",        // a point inside
        "a b_3.bin",        // white space
        "\xb1\xb2_4.bin",   // bytes above ASCII (single-byte characters in both code pages)
        "x..y_5.bin",       // two points in a row
        "_6.adx",           // nothing before the underscore
        "(copy)_7.adx",     // other punctuation
    };
    for (const std::string& name : names) game.writeFile("patches/sample.afs/" + name, "replacement");
    game.makeFolder("patches/other");

    // The folder as the table forms it, and forms a join would rewrite.
    const std::string folder = game.pathOf("patches/sample.afs");
    const std::vector<std::string> folders = {
        folder,
        folder + "\\",
        game.pathOf("patches") + "\\.\\sample.afs",
        game.pathOf("patches") + "\\other\\..\\sample.afs",
    };
    for (const std::string& text : folders) {
        SCOPED_TRACE(text);
        AfsPatchTable table;
        ASSERT_TRUE(table.open(game.pathOf("sample.afs").c_str(), {}));
        const PathBuffer scanned(text.c_str());
        table.scanFolder(scanned);
        for (std::size_t entry = 0; entry < names.size(); ++entry) {
            ASSERT_TRUE(table.isReplaced(static_cast<std::int32_t>(entry))) << names[entry];
            EXPECT_STREQ(table.replacementPath(static_cast<std::int32_t>(entry)),
                         scanned.join(names[entry].c_str()).text());
        }
    }
}

TEST(AfsScanPaths, ANameIsTakenOnlyWhileTheJoinFitsAPath) {
    GameFolder game("scanlimit");
    game.writeFile("sample.afs", afstest::makeArchive(std::vector<std::string>(4, "entry")));
    const PathBuffer folder(game.pathOf("patches/sample.afs").c_str());
    // The longest name whose join fits 259 bytes, and one byte more, plain and not plain.
    const std::size_t fitting = PathBuffer::maxLength - std::strlen(folder.text()) - 1;
    ASSERT_GT(fitting, 20u);
    ASSERT_LT(fitting, 250u);  // names stay within what the file system holds
    auto nameOf = [](std::size_t length, char fill, int entry) {
        const std::string tail = "_" + std::to_string(entry) + ".bin";
        return std::string(length - tail.size(), fill) + tail;
    };
    const std::vector<std::string> names = {nameOf(fitting, 'a', 0), nameOf(fitting + 1, 'b', 1),
                                            nameOf(fitting, '~', 2), nameOf(fitting + 1, '~', 3)};
    for (const std::string& name : names) game.writeFile("patches/sample.afs/" + name, "replacement");

    AfsPatchTable table;
    ASSERT_TRUE(table.open(game.pathOf("sample.afs").c_str(), {}));
    table.scanFolder(folder);
    EXPECT_STREQ(table.replacementPath(0), folder.join(names[0].c_str()).text());
    EXPECT_STREQ(table.replacementPath(2), folder.join(names[2].c_str()).text());
    EXPECT_EQ(std::strlen(table.replacementPath(0)), PathBuffer::maxLength);
    EXPECT_FALSE(table.isReplaced(1));
    EXPECT_FALSE(table.isReplaced(3));
}

} // namespace
