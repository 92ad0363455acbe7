// AfsRegistry: slots by archive number, names, and replacement of a slot's table while
// other threads read it.
#include "afs/afs_registry.h"
#include "afs/afs_folder_watch.h"

#include "afs_test_support.h"
#include "core/path_buffer.h"
#include "support/game_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using afstest::makeArchive;

namespace {

// Two archives, a.afs and b.afs (in folders named after them, as the game folder's img
// would be), each with entry 1 replaced by a file of a size of its own.
class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() : folder_("registry") {
        folder_.writeFile("img/a.afs", makeArchive({"a0", "a1", "a2"}));
        folder_.writeFile("img/b.afs", makeArchive({"b0", "b1"}));
        // This file exists but holds no archive, so a load of it fails after the file is found.
        // The name missing.afs, used further down, covers the other failure, where there is no
        // file at all.
        folder_.writeFile("img/broken.afs", "not an archive");
        folder_.writeFile("patch/a.afs/x_1.bin", std::string(111, 'a'));
        folder_.writeFile("patch/b.afs/x_1.bin", std::string(222, 'b'));
        // The list names the parent folder. The subfolder comes from the archive's own name, so
        // a.afs finds patch/a.afs and not patch/b.afs.
        folders_ = {folder_.pathOf("patch")};
    }
    bool file(AfsRegistry& registry, std::int32_t number, const std::string& name) {
        return registry.registerArchiveAt(number, name.c_str(), folder_.pathOf("img/" + name).c_str(),
                                          folders_);
    }
    // An entry without a replacement gives 0, so comparing the result with 111 or 222 checks both
    // that there is a replacement and which archive's table supplied it.
    std::uint32_t replacedSize(const AfsRegistry& registry, std::uint32_t number) {
        std::uint32_t size = 0;
        PathBuffer path;
        return registry.replacementFor(number, 1, &size, &path) ? size : 0;
    }

    GameFolder folder_;
    PatchFolderList folders_;
};

TEST_F(RegistryTest, FilesATableAndItsNameUnderTheArchiveNumber) {
    AfsRegistry registry;
    EXPECT_EQ(registry.tableFor(3), nullptr);
    EXPECT_STREQ(registry.archiveName(3), "");
    ASSERT_TRUE(file(registry, 3, "a.afs"));

    // The guard is taken after the filing is done and held to the end of the test, so the table
    // and name pointers are used under it. The threaded test below calls replacementFor and
    // copyArchiveName, which copy their answers out, without a guard.
    AfsRegistry::ReadGuard guard(registry);
    const AfsPatchTable* table = registry.tableFor(3);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isReplaced(1));
    EXPECT_EQ(table->replacementSize(1), 111u);
    EXPECT_STREQ(registry.archiveName(3), "a.afs");
    // 2 and 4 are the neighbours of the filed slot, 0 and 16 the first and last slots.
    for (std::uint32_t other : {0u, 2u, 4u, 16u}) {
        EXPECT_EQ(registry.tableFor(other), nullptr) << other;
        EXPECT_STREQ(registry.archiveName(other), "") << other;
    }
}

TEST_F(RegistryTest, NumbersWithoutASlotFileNothing) {
    AfsRegistry registry;
    EXPECT_TRUE(file(registry, 0, "a.afs"));
    EXPECT_TRUE(file(registry, 16, "b.afs"));
    // 17 is the first number past the last slot. The final value is the lowest 32-bit integer,
    // written as a subtraction because 2147483648 does not fit an int.
    for (std::int32_t number : {-1, 17, 18, 1000, -0x7FFFFFFF - 1})
        EXPECT_FALSE(file(registry, number, "a.afs")) << number;

    AfsRegistry::ReadGuard guard(registry);
    EXPECT_NE(registry.tableFor(0), nullptr);
    EXPECT_NE(registry.tableFor(16), nullptr);
    // As signed numbers the last two would be -1 and the lowest integer, so a lookup with only a
    // signed upper-bound check would let them through.
    for (std::uint32_t number : {17u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(registry.tableFor(number), nullptr) << number;
        EXPECT_STREQ(registry.archiveName(number), "") << number;
    }
    std::uint32_t size = 0;
    EXPECT_FALSE(registry.replacementFor(0xFFFFFFFFu, 1, &size, nullptr));
}

TEST_F(RegistryTest, ALongNameIsCutToSixteenCharacters) {
    AfsRegistry registry;
    // The name has 34 characters, and its first 16 are "a_very_long_name". Only the stored name is
    // cut: the archive is still opened by its full path.
    const std::string longName = "a_very_long_name_of_an_archive.afs";
    folder_.writeFile("img/" + longName, makeArchive({"x"}));
    ASSERT_TRUE(file(registry, 5, longName));
    char copied[AfsRegistry::kNameCapacity + 1];
    registry.copyArchiveName(5, copied);
    EXPECT_STREQ(copied, longName.substr(0, 16).c_str());
    AfsRegistry::ReadGuard guard(registry);
    EXPECT_EQ(std::string(registry.archiveName(5)), longName.substr(0, 16));
    EXPECT_EQ(std::string(registry.archiveName(6)), "") << "the neighbouring slot is untouched";
}

TEST_F(RegistryTest, AFailedLoadKeepsTheEarlierTableAndName) {
    AfsRegistry registry;
    ASSERT_TRUE(file(registry, 3, "a.afs"));
    EXPECT_FALSE(file(registry, 3, "broken.afs"));
    EXPECT_FALSE(file(registry, 3, "missing.afs"));
    EXPECT_EQ(replacedSize(registry, 3), 111u);
    AfsRegistry::ReadGuard guard(registry);
    EXPECT_STREQ(registry.archiveName(3), "a.afs");
}

// An archive the game files from outside img has no table (it is read from img), but its
// number's trace lines name it.
TEST_F(RegistryTest, AnArchiveWithoutATableFiledFirstStillHasItsName) {
    AfsRegistry registry;
    EXPECT_FALSE(file(registry, 4, "missing.afs"));
    EXPECT_EQ(registry.tableFor(4), nullptr);
    EXPECT_STREQ(registry.archiveName(4), "missing.afs");
}

TEST_F(RegistryTest, ASuccessfulLoadReplacesTheTable) {
    AfsRegistry registry;
    ASSERT_TRUE(file(registry, 3, "a.afs"));
    ASSERT_TRUE(file(registry, 3, "b.afs"));
    EXPECT_EQ(replacedSize(registry, 3), 222u);
    PathBuffer path;
    std::uint32_t size = 0;
    ASSERT_TRUE(registry.replacementFor(3, 1, &size, &path));
    EXPECT_EQ(std::string(path.text()), folder_.pathOf("patch/b.afs/x_1.bin"));
    // b.afs has entries 0 and 1, so 2 is just past its end, though it was a valid entry number in
    // the a.afs table that was replaced.
    EXPECT_FALSE(registry.replacementFor(3, 2, &size, &path)) << "b.afs has no entry 2";
}

// Readers on other threads never see a destroyed table: every answer is one of the two
// tables' own.
TEST_F(RegistryTest, ReplacingATableWhileOtherThreadsReadItIsSafe) {
    AfsRegistry registry;
    ASSERT_TRUE(file(registry, 3, "a.afs"));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                std::uint32_t size = 0;
                PathBuffer path;
                char name[AfsRegistry::kNameCapacity + 1];
                const bool replaced = registry.replacementFor(3, 1, &size, &path);
                registry.copyArchiveName(3, name);
                const std::string text = path.text();
                // Size and path come from one call, so they must belong to the same table. A size
                // of 111 with the path from b.afs matches neither case and counts as wrong.
                const bool fromA = size == 111 && text == folder_.pathOf("patch/a.afs/x_1.bin");
                const bool fromB = size == 222 && text == folder_.pathOf("patch/b.afs/x_1.bin");
                if (!replaced || !(fromA || fromB)) ++wrong;
                // The name comes from a second call, and the table may be replaced between the
                // two. It is therefore checked only for being one of the two names, not for
                // matching the size read before.
                if (std::string(name) != "a.afs" && std::string(name) != "b.afs") ++wrong;
                ++reads;
            }
        });
    }
    // The slot starts with a.afs and even rounds file b.afs, so each round really changes the
    // table.
    for (int round = 0; round < 150; ++round)
        ASSERT_TRUE(file(registry, 3, round % 2 ? "a.afs" : "b.afs"));
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // Without this check the test would also pass if no reader had completed a single pass.
    EXPECT_GT(reads.load(), 0);
}

} // namespace

namespace {

// Filing an archive again keeps its table only when nothing it was built from changed: the
// same archive file (path, size, last-write time), the same folder list, and no change in
// the patch folders since it was listed. Every other case lists again.
TEST_F(RegistryTest, FilingAnUnchangedArchiveAgainKeepsItsTableAndAnyChangeListsAgain) {
    struct Change {
        const char* name;
        std::function<void(GameFolder&, PatchFolderList&)> make;
        bool unchanged;
    };
    const std::string archive = makeArchive({"a0", "a1", "a2"});
    const std::vector<Change> changes = {
        {"nothing", [](GameFolder&, PatchFolderList&) {}, true},
        {"a patch file's bytes edited in place",
         [](GameFolder& game, PatchFolderList&) { game.writeFile("patch/a.afs/x_1.bin", std::string(50, 'e')); }, true},
        {"the archive written again at another size",
         [&](GameFolder& game, PatchFolderList&) { game.writeFile("img/a.afs", makeArchive({"a0", "a1", "a2", "a3"})); },
         false},
        {"the archive written again at its size, later",
         [&](GameFolder& game, PatchFolderList&) {
             HANDLE file = CreateFileA(game.pathOf("img/a.afs").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
             FILETIME written{};
             GetFileTime(file, nullptr, nullptr, &written);
             ULARGE_INTEGER later{{written.dwLowDateTime, written.dwHighDateTime}};
             later.QuadPart += 10000000ULL * 60;
             written.dwLowDateTime = later.LowPart;
             written.dwHighDateTime = later.HighPart;
             SetFileTime(file, nullptr, nullptr, &written);
             CloseHandle(file);
         },
         false},
        {"a file added to its folder",
         [](GameFolder& game, PatchFolderList&) { game.writeFile("patch/a.afs/x_2.bin", "new"); }, false},
        {"a file removed from its folder",
         [](GameFolder& game, PatchFolderList&) { game.removeFile("patch/a.afs/x_1.bin"); }, false},
        {"another folder list",
         [](GameFolder& game, PatchFolderList& folders) { folders.push_back(game.pathOf("more")); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        folder_.writeFile("img/a.afs", archive);
        folder_.writeFile("patch/a.afs/x_1.bin", std::string(111, 'a'));
        folder_.removeFile("patch/a.afs/x_2.bin");
        folders_ = {folder_.pathOf("patch")};
        AfsRegistry registry;
        ASSERT_TRUE(file(registry, 3, "a.afs"));
        const AfsPatchTable* first = registry.tableFor(3);
        const std::uint32_t filings = registry.filingSerial(3);
        change.make(folder_, folders_);
        // The system's notification of a change reaches the watch: at once on Windows, a
        // moment later under Wine, whose server relays it.
        Sleep(50);
        afstest::LogCapture log;
        ASSERT_TRUE(file(registry, 3, "a.afs"));
        EXPECT_EQ(registry.tableFor(3) == first, change.unchanged);
        EXPECT_EQ(log.text().empty(), change.unchanged) << log.text();
        EXPECT_EQ(registry.filingSerial(3), filings + 1) << "a filing, kept table or not";
        EXPECT_STREQ(registry.archiveName(3), "a.afs");
    }
}

} // namespace

namespace {

// Tables listed again while other threads look entries up: every answer is one whole state
// of the entry (the path and the size of the same file), never parts of two, and never
// memory freed under it.
TEST_F(RegistryTest, ListingAgainWhileOtherThreadsLookUpGivesWholeAnswers) {
    AfsRegistry registry;
    folder_.writeFile("patch/a.afs/x_1.bin", std::string(111, 'a'));
    folder_.writeFile("staged/y_1.bin", std::string(333, 'y'));
    ASSERT_TRUE(file(registry, 3, "a.afs"));
    const std::string first = folder_.pathOf("patch/a.afs/x_1.bin");
    const std::string second = folder_.pathOf("patch/a.afs/y_1.bin");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                std::uint32_t size = 0;
                PathBuffer path;
                if (registry.replacementFor(3, 1, &size, &path)) {
                    const std::string text = path.text();
                    if (!((size == 111 && text == first) || (size == 333 && text == second))) ++wrong;
                }
                ++reads;
            }
        });
    }
    // y_1.bin comes and goes: the later name in the listing's order takes the entry.
    for (int round = 0; round < 40; ++round) {
        if (round % 2 == 0)
            MoveFileA(folder_.pathOf("staged/y_1.bin").c_str(), second.c_str());
        else
            MoveFileA(second.c_str(), folder_.pathOf("staged/y_1.bin").c_str());
        Sleep(20);
        afsFolderWatch.pollNow();
        registry.refreshIfStale(3);
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace

namespace {

// A table filed while the registry follows a change (a listing, or names looked at on
// disk) is newer than what the following found: it stays, and the following is dropped.
// The filing comes between the following's look at the disk and its change of the table.
TEST_F(RegistryTest, AFilingDuringAFollowingOfAChangeKeepsItsNewerTable) {
    struct Race {
        const char* name;
        std::function<void(GameFolder&)> change; // what the registry follows
        std::string filed;                       // the archive filed meanwhile
        std::function<void(GameFolder&)> beforeFiling;
        std::uint32_t size; // entry 1's replacement as the filing listed it
    };
    const std::vector<Race> races = {
        {"a listing after the archive's folder was swapped",
         [](GameFolder& game) {
             MoveFileA(game.pathOf("patch/a.afs").c_str(), game.pathOf("patch/a.old").c_str());
             game.writeFile("patch/a.afs/x_1.bin", std::string(444, 'n'));
         },
         "b.afs", [](GameFolder&) {}, 222},
        {"a name update after the replacement was removed",
         [](GameFolder& game) { game.removeFile("patch/a.afs/x_1.bin"); }, "a.afs",
         [](GameFolder& game) { game.writeFile("patch/a.afs/x_1.bin", std::string(555, 'r')); }, 555},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        GameFolder game("registry-race");
        game.writeFile("img/a.afs", makeArchive({"a0", "a1", "a2"}));
        game.writeFile("img/b.afs", makeArchive({"b0", "b1"}));
        game.writeFile("patch/a.afs/x_1.bin", std::string(111, 'a'));
        game.writeFile("patch/b.afs/x_1.bin", std::string(222, 'b'));
        const PatchFolderList folders = {game.pathOf("patch")};
        AfsRegistry registry;
        auto fileAs = [&](const std::string& name) {
            return registry.registerArchiveAt(3, name.c_str(), game.pathOf("img/" + name).c_str(), folders);
        };
        ASSERT_TRUE(fileAs("a.afs"));
        int races = 0;
        bool filed = false;
        registry.setBeforeListingSwap([&](std::uint32_t number) {
            if (number != 3 || races++ != 0) return;
            race.beforeFiling(game);
            filed = fileAs(race.filed);
        });
        race.change(game);
        // The system's notification reaches the watch a moment later under Wine.
        Sleep(50);
        afsFolderWatch.pollNow();
        registry.refreshIfStale(3);
        registry.setBeforeListingSwap({});
        ASSERT_EQ(races, 1) << "the change was followed once, and the filing came during it";
        ASSERT_TRUE(filed);
        std::uint32_t size = 0;
        PathBuffer path;
        ASSERT_TRUE(registry.replacementFor(3, 1, &size, &path));
        EXPECT_EQ(size, race.size);
        EXPECT_EQ(std::string(path.text()), game.pathOf("patch/" + race.filed + "/x_1.bin"));
        char name[AfsRegistry::kNameCapacity + 1];
        registry.copyArchiveName(3, name);
        EXPECT_EQ(std::string(name), race.filed);
    }
}

} // namespace

namespace {

// Two archives whose folders lie in one patch folder: a file added to the first one's folder
// is followed by its table alone, whichever archive's request comes first after the look
// (that request sorts the look's changes to the archives they concern). The other table is
// kept, and filing it again still finds it unchanged.
TEST_F(RegistryTest, AChangeInOneArchivesFolderIsFollowedByItsTableAlone) {
    for (const std::uint32_t first : {3u, 4u}) {
        SCOPED_TRACE(first == 3 ? "the changed archive asks first" : "the other archive asks first");
        folder_.removeFile("patch/a.afs/x_2.bin");
        AfsRegistry registry;
        ASSERT_TRUE(file(registry, 3, "a.afs"));
        ASSERT_TRUE(file(registry, 4, "b.afs"));
        // Each table's check of its folders' times is done: only the change drives what follows.
        registry.refreshIfStale(3);
        registry.refreshIfStale(4);
        const AfsPatchTable* other = registry.tableFor(4);
        folder_.writeFile("patch/a.afs/x_2.bin", "new");
        Sleep(50);
        afsFolderWatch.pollNow();
        afstest::LogCapture log;
        registry.refreshIfStale(first);
        registry.refreshIfStale(first == 3 ? 4 : 3);
        std::uint32_t size = 0;
        PathBuffer path;
        ASSERT_TRUE(registry.replacementFor(3, 2, &size, &path));
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(std::string(path.text()), folder_.pathOf("patch/a.afs/x_2.bin"));
        EXPECT_EQ(registry.tableFor(4), other);
        EXPECT_EQ(replacedSize(registry, 4), 222u);
        EXPECT_EQ(log.text().find("b.afs"), std::string::npos) << log.text();
        ASSERT_TRUE(file(registry, 4, "b.afs"));
        EXPECT_EQ(registry.tableFor(4), other) << "nothing of b.afs changed";
    }
}

} // namespace
