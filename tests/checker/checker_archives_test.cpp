// kelmora-check on the archives in img and the patch folders: the entries replaced, the
// files passed over and why, and the entries two files claim.
#include "checker_game.h"

#include "afs/afs_format.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// AFSPatch on with the PatchFolder texts given, and img\sample.afs of 16 entries.
void setUpArchives(const CheckerGame& game, const std::vector<std::string>& folders) {
    std::string entry = "<Module name=\"AFSPatch\" enable=\"1\">\n";
    for (const std::string& folder : folders) entry += "<PatchFolder>" + folder + "</PatchFolder>\n";
    game.write("kelmora/kelmora.xml", configuration(entry + "</Module>\n"));
    game.write("img/sample.afs", archiveBytes(16));
}

const std::string folderOne = "GAME\\kelmora\\patches\\sample.afs\\";

} // namespace

TEST(CheckerArchives, NamesEveryFileThePatchFolderScanPassesOver) {
    const struct {
        const char* name;
        const char* problem;  // nullptr: taken
    } cases[] = {
        {"crowd_12.bin", nullptr},
        {"my_voice_7.ADX", nullptr},
        {"x_+005.bin", nullptr},
        {"crowd12.bin", "passed over: no underscore"},
        {"x_y.bin", "passed over: not a number after the last underscore"},
        {"x_.bin", "passed over: not a number after the last underscore"},
        {"x_3", "passed over: no extension after the number"},
        {"x_3bin", "passed over: no extension after the number"},
        {"x_3.wav", "passed over: wrong extension (bin or adx is taken)"},
        {"x_3.bin.old", "passed over: wrong extension (bin or adx is taken)"},
        {"x_16.bin", "passed over: number out of range (sample.afs has entries 0 to 15)"},
        {"x_-1.bin", "passed over: number out of range (sample.afs has entries 0 to 15)"},
        {"x_99999999999.bin", "passed over: number out of range (beyond 32 bits)"},
    };
    const CheckerGame game("check-patch-names");
    setUpArchives(game, {"patches"});
    Lines expected;
    for (const auto& c : cases) {
        game.write(std::string("kelmora/patches/sample.afs/") + c.name, "data");
        if (c.problem) expected.push_back("problem: " + folderOne + c.name + ": " + c.problem);
    }
    game.folder().makeFolder("kelmora/patches/sample.afs/more_4.bin");
    expected.push_back("problem: " + folderOne + "more_4.bin: a folder inside an archive's patch folder is not searched");

    const CheckResult result = game.check();
    EXPECT_EQ(result.exitCode, 1);
    Lines problems = linesStarting(result.lines, "problem:");
    std::sort(problems.begin(), problems.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(problems, expected);
    EXPECT_EQ(linesStarting(result.lines, "          entry"),
              (Lines{"          entry 5: x_+005.bin, 4 bytes (the archive's entry: 105 bytes)",
                     "          entry 7: my_voice_7.ADX, 4 bytes (the archive's entry: 107 bytes)",
                     "          entry 12: crowd_12.bin, 4 bytes (the archive's entry: 112 bytes)"}));
    EXPECT_EQ(linesStarting(result.lines, "        replaced"), Lines{"        replaced: 3 of 16 entries"});
}

TEST(CheckerArchives, EntriesClaimedTwiceNameTheFileThatWins) {
    const CheckerGame game("check-duplicates");
    setUpArchives(game, {"patches", "later"});
    game.write("kelmora/patches/sample.afs/crowd_12.bin", "1");
    game.write("kelmora/patches/sample.afs/music_12.ADX", "22");
    game.write("kelmora/patches/sample.afs/voice_3.adx", "333");
    game.write("kelmora/later/sample.afs/voice_3.bin", "4444");

    const CheckResult result = game.check();
    EXPECT_EQ(result.exitCode, 1);
    // The scan's own order decides within a folder; the table says which file it took last.
    const Lines problems = linesStarting(result.lines, "problem:");
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(result.lines);
    const bool crowdWins = problems[0].find("crowd_12.bin wins") != std::string::npos;
    const std::string winner = crowdWins ? "crowd_12.bin" : "music_12.ADX";
    const std::string loser = crowdWins ? "music_12.ADX" : "crowd_12.bin";
    EXPECT_EQ(problems[0], "problem: " + folderOne + winner + ": entry 12 is claimed by 2 files: " + winner +
                               " wins over " + loser + " (the later one the folder scan takes)");
    EXPECT_EQ(linesStarting(result.lines, "        "),
              (Lines{"        PatchFolder 1: GAME\\kelmora\\patches\\sample.afs",
                     "          entry 3: voice_3.adx, 3 bytes (the archive's entry: 103 bytes)",
                     "          entry 12: " + winner + ", " + (crowdWins ? "1 byte" : "2 bytes") +
                         " (the archive's entry: 112 bytes)",
                     "        PatchFolder 2: GAME\\kelmora\\later\\sample.afs",
                     "          entry 3: voice_3.bin, 4 bytes (the archive's entry: 103 bytes)",
                     "        entry 3: PatchFolder 2 wins (GAME\\kelmora\\later\\sample.afs\\voice_3.bin)",
                     "        replaced: 2 of 16 entries"}));
}

TEST(CheckerArchives, WhatLiesBesideTheArchivesFoldersIsNamed) {
    const CheckerGame game("check-archive-folders");
    setUpArchives(game, {"patches"});
    game.write("img/readme.txt", "not an archive, not named like one");
    game.write("img/broken.afs", "AFS");
    game.write("img/other.AFS", archiveBytes(0));
    game.write("kelmora/patches/crowd_12.bin", "x");
    game.write("kelmora/patches/sampel.afs/crowd_1.bin", "x");
    game.write("kelmora/patches/README.TXT/crowd_1.bin", "x");
    game.write("kelmora/patches/other.afs/crowd_0.bin", "x");

    const CheckResult result = game.check();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              (Lines{"problem: GAME\\img\\broken.afs: not an AFS archive (or it cannot be read): nothing of it is replaced",
                     "problem: GAME\\kelmora\\patches\\other.AFS\\crowd_0.bin: passed over: number out of "
                     "range (other.AFS has no entries)",
                     "problem: GAME\\kelmora\\patches\\crowd_12.bin: a file directly in PatchFolder 1 is not "
                     "read: patch files go in a folder named like their archive",
                     "problem: GAME\\kelmora\\patches\\sampel.afs: no archive in img is named sampel.afs: this "
                     "folder is not read"}));
    EXPECT_EQ(linesStarting(result.lines, "    archives"), Lines{"    archives in GAME\\img: 2"});
    EXPECT_EQ(linesStarting(result.lines, "      "),
              (Lines{"      other.AFS: 0 entries", "        PatchFolder 1: GAME\\kelmora\\patches\\other.AFS",
                     "        nothing replaced", "      sample.afs: 16 entries", "        nothing replaced"}));
}

TEST(PatchFileVerdict, PatchFileEntryTakesExactlyTheNamesThatNameAnEntry) {
    using afs::PatchFileVerdict;
    const struct {
        const char* name;
        PatchFileVerdict verdict;
        std::int32_t entry;
    } cases[] = {
        {"crowd_12.bin", PatchFileVerdict::NamesEntry, 12},
        {"a_b_7.AdX", PatchFileVerdict::NamesEntry, 7},
        {"x_ -3.bin", PatchFileVerdict::NamesEntry, -3},
        {"x_2147483647.bin", PatchFileVerdict::NamesEntry, 2147483647},
        {"x_-2147483648.bin", PatchFileVerdict::NamesEntry, -2147483647 - 1},
        {"x_4.bin trailing", PatchFileVerdict::NamesEntry, 4},
        {"x_2147483648.bin", PatchFileVerdict::NumberTooLarge, 0},
        {"x_-2147483649.bin", PatchFileVerdict::NumberTooLarge, 0},
        {"crowd.bin", PatchFileVerdict::NoUnderscore, 0},
        {"x_+.bin", PatchFileVerdict::NotANumber, 0},
        {"x_1_y.bin", PatchFileVerdict::NotANumber, 0},
        {"x_1", PatchFileVerdict::NoExtension, 0},
        {"x_1. ", PatchFileVerdict::NoExtension, 0},
        {"x_1.bi", PatchFileVerdict::WrongExtension, 0},
        {"x_1.binx", PatchFileVerdict::WrongExtension, 0},
    };
    for (const auto& c : cases) {
        std::int32_t entry = 0;
        EXPECT_EQ(afs::classifyPatchFileName(c.name, &entry), c.verdict) << c.name;
        std::int32_t taken = 0;
        EXPECT_EQ(afs::patchFileEntry(c.name, &taken), c.verdict == PatchFileVerdict::NamesEntry) << c.name;
        if (c.verdict == PatchFileVerdict::NamesEntry) {
            EXPECT_EQ(entry, c.entry) << c.name;
            EXPECT_EQ(taken, c.entry) << c.name;
        }
    }
}
