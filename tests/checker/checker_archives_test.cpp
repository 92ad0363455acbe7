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
    // Entry i of this archive is 100 + i bytes long, which is where the sizes in the expected
    // lines come from: entry 5 has 105 bytes, entry 12 has 112. Its numbers run from 0 to 15, so
    // 16 is the first one out of range.
    game.write("img/sample.afs", archiveBytes(16));
}

const std::string folderOne = "GAME\\kelmora\\patches\\sample.afs\\";

} // namespace

TEST(CheckerArchives, NamesEveryFileThePatchFolderScanPassesOver) {
    // The loop below recognises this value by its address, not its text, so a row has to name this
    // variable. A literal "ignored" written in a row could be another pointer and would then be
    // expected as a problem line.
    const char* const ignored = "ignored";
    // What a name ends in decides between ignored and problem. x_3.bin.old ends in neither .bin
    // nor .adx and is ignored, while x_3.wav.adx looks like a patch file but has the extension
    // wav.adx and is a problem. The numbers show two limits: 16 and -1 are readable but outside
    // the archive, 99999999999 does not even fit in 32 bits.
    const struct {
        const char* name;
        const char* problem;  // nullptr: taken; ignored: listed as no patch file
    } cases[] = {
        {"crowd_12.bin", nullptr},
        {"my_voice_7.ADX", nullptr},
        {"x_+005.bin", nullptr},
        {"crowd12.bin", "passed over: no underscore"},
        {"x_y.bin", "passed over: not a number after the last underscore"},
        {"x_.bin", "passed over: not a number after the last underscore"},
        {"x_3", ignored},
        {"x_3bin", ignored},
        {"x_3.wav", ignored},
        {"x_3.bin.old", ignored},
        {"Thumbs.db", ignored},
        {"desktop.ini", ignored},
        {"readme.txt", ignored},
        {"crowd 12.BIN", "passed over: no underscore"},
        {"x_3.wav.adx", "passed over: wrong extension (bin or adx is taken)"},
        {"x_16.bin", "passed over: number out of range (sample.afs has entries 0 to 15)"},
        {"x_-1.bin", "passed over: number out of range (sample.afs has entries 0 to 15)"},
        {"x_99999999999.bin", "passed over: number out of range (beyond 32 bits)"},
    };
    const CheckerGame game("check-patch-names");
    setUpArchives(game, {"patches"});
    Lines expected;
    Lines expectedIgnored;
    for (const auto& c : cases) {
        // The four bytes of "data" are the "4 bytes" in the entry lines expected below.
        game.write(std::string("kelmora/patches/sample.afs/") + c.name, "data");
        if (c.problem == ignored)
            expectedIgnored.push_back(std::string("          ignored: ") + c.name + " (not a .bin or .adx file)");
        else if (c.problem)
            expected.push_back("problem: " + folderOne + c.name + ": " + c.problem);
    }
    // As a file this name would claim entry 4. Being a folder it must give a problem line instead,
    // and the count of 3 replaced entries below shows that it was not taken.
    game.folder().makeFolder("kelmora/patches/sample.afs/more_4.bin");
    expected.push_back("problem: " + folderOne + "more_4.bin: a folder inside an archive's patch folder is not searched");

    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 1);
    Lines problems = linesStarting(result.lines, "problem:");
    // Both sides are sorted because files come in the order the folder scan yields them, which is
    // neither the order of the table above nor anything the test may rely on.
    std::sort(problems.begin(), problems.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(problems, expected);
    Lines ignoredLines = linesStarting(result.lines, "          ignored:");
    std::sort(ignoredLines.begin(), ignoredLines.end());
    std::sort(expectedIgnored.begin(), expectedIgnored.end());
    EXPECT_EQ(ignoredLines, expectedIgnored);
    // These lines are compared unsorted: the checker lists entries by number, so 5, 7 and 12 come
    // in that order whatever the scan did. The name x_+005.bin shows that a plus sign and leading
    // zeros are accepted and read as 5.
    EXPECT_EQ(linesStarting(result.lines, "          entry"),
              (Lines{"          entry 5: x_+005.bin, 4 bytes (the archive's entry: 105 bytes)",
                     "          entry 7: my_voice_7.ADX, 4 bytes (the archive's entry: 107 bytes)",
                     "          entry 12: crowd_12.bin, 4 bytes (the archive's entry: 112 bytes)"}));
    EXPECT_EQ(linesStarting(result.lines, "        replaced"), Lines{"        replaced: 3 of 16 entries"});
}

TEST(CheckerArchives, EntriesClaimedTwiceNameTheFileThatWins) {
    const CheckerGame game("check-duplicates");
    // The order of the two folders matters: for an entry found in both, the later PatchFolder
    // wins, so voice_3.bin from "later" replaces voice_3.adx from "patches".
    setUpArchives(game, {"patches", "later"});
    // The four files have 1, 2, 3 and 4 bytes, so the size in an entry line tells which file was
    // really taken. Two of them claim entry 12 within one folder, the other two claim entry 3
    // across folders.
    game.write("kelmora/patches/sample.afs/crowd_12.bin", "1");
    game.write("kelmora/patches/sample.afs/music_12.ADX", "22");
    game.write("kelmora/patches/sample.afs/voice_3.adx", "333");
    game.write("kelmora/later/sample.afs/voice_3.bin", "4444");

    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 1);
    // The scan's own order decides within a folder; the table says which file it took last.
    const Lines problems = linesStarting(result.lines, "problem:");
    // One problem only: the double claim within a folder. A later folder overriding an earlier one
    // is normal use and is reported as a plain line. The check is an ASSERT because problems[0] is
    // read next.
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(result.lines);
    // The winner is read from the problem line itself, and the table further down must then agree
    // with it: 1 byte if crowd_12.bin won, 2 bytes if music_12.ADX did.
    const bool crowdWins = problems[0].find("crowd_12.bin wins") != std::string::npos;
    const std::string winner = crowdWins ? "crowd_12.bin" : "music_12.ADX";
    const std::string loser = crowdWins ? "music_12.ADX" : "crowd_12.bin";
    EXPECT_EQ(problems[0], "problem: " + folderOne + winner + ": entry 12 is claimed by 2 files: " + winner +
                               " wins over " + loser + " (the later one the folder scan takes)");
    // Eight blanks also match the entry lines, which are indented by ten, so this compares the
    // archive's whole block in order. The last line counts entries, not files: four files replace
    // the 2 entries 3 and 12.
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
    // Three bytes stop short of the four-byte signature that makeTableOfContents writes, so this
    // is an .afs file that cannot be read as an archive.
    game.write("img/broken.afs", "AFS");
    // With no entries at all there is no range to quote, so a file numbered 0 gets the wording
    // "has no entries" instead of "entries 0 to ...".
    game.write("img/other.AFS", archiveBytes(0));
    game.write("kelmora/patches/crowd_12.bin", "x");
    game.write("kelmora/patches/sampel.afs/crowd_1.bin", "x");
    // This folder matches img/readme.txt but for case, and the expected problems say nothing of
    // it, unlike sampel.afs, for which img holds no file at all.
    game.write("kelmora/patches/README.TXT/crowd_1.bin", "x");
    // The folder is written as other.afs but comes back as other.AFS in the expected lines: names
    // are matched without regard to case, and the archive's own spelling is shown.
    game.write("kelmora/patches/other.afs/crowd_0.bin", "x");

    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              (Lines{"problem: GAME\\img\\broken.afs: not an AFS archive (or it cannot be read): nothing of it is replaced",
                     "problem: GAME\\kelmora\\patches\\other.AFS\\crowd_0.bin: passed over: number out of "
                     "range (other.AFS has no entries)",
                     "problem: GAME\\kelmora\\patches\\crowd_12.bin: a file directly in PatchFolder 1 is not "
                     "read: patch files go in a folder named like their archive",
                     "problem: GAME\\kelmora\\patches\\sampel.afs: no archive in img is named sampel.afs: this "
                     "folder is not read"}));
    // Only other.AFS and sample.afs count. broken.afs has the right name but no readable contents,
    // and readme.txt is not named like an archive.
    EXPECT_EQ(linesStarting(result.lines, "    archives"), Lines{"    archives in GAME\\img: 2"});
    // Six blanks take in the deeper lines too. other.AFS has a folder, so that folder is listed
    // even though its one file was passed over; sample.afs has none, and both end in "nothing
    // replaced".
    EXPECT_EQ(linesStarting(result.lines, "      "),
              (Lines{"      other.AFS: 0 entries, patch files: 0 taken, 0 overridden, 1 passed over",
                     "        PatchFolder 1: GAME\\kelmora\\patches\\other.AFS",
                     "        nothing replaced", "      sample.afs: 16 entries, no folder of it in the patch folders",
                     "        nothing replaced"}));
}

TEST(CheckerArchives, FilesThatArePlainlyNoPatchFilesAreIgnoredAndAFolderWithThemPasses) {
    const CheckerGame game("check-ignored");
    setUpArchives(game, {"patches"});
    // This one lies directly in the patch folder, where a .bin or .adx file would be a problem. It
    // is therefore listed apart from the archive's block, at the end of the AFSPatch lines.
    game.write("kelmora/patches/readme.txt", "how to install");
    game.write("kelmora/patches/sample.afs/Thumbs.db", "thumbnails");
    game.write("kelmora/patches/sample.afs/desktop.ini", "[.ShellClassInfo]");
    game.write("kelmora/patches/sample.afs/crowd_12.bin", "12345");

    CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(result.lines);
    // Ignored files still count as passed over in the summary, hence 2 for Thumbs.db and
    // desktop.ini, although neither gives a problem or changes the exit code.
    EXPECT_EQ(linesStarting(result.lines, "  "),
              (Lines{"  MusicSelector: off", "  StadiumSelector: off", "  AFSPatch: on (Module entry 1, line 5)",
                     "    PatchFolder 1: \"patches\" -> GAME\\kelmora\\patches",
                     "    archives in GAME\\img: 1",
                     "      sample.afs: 16 entries, patch files: 1 taken, 0 overridden, 2 passed over",
                     "        PatchFolder 1: GAME\\kelmora\\patches\\sample.afs",
                     "          ignored: desktop.ini (not a .bin or .adx file)",
                     "          ignored: Thumbs.db (not a .bin or .adx file)",
                     "          entry 12: crowd_12.bin, 5 bytes (the archive's entry: 112 bytes)",
                     "        replaced: 1 of 16 entries",
                     "    ignored: GAME\\kelmora\\patches\\readme.txt (not a .bin or .adx file)",
                     "  SpeedAdjust: off", "  ExhibitionCategorySelector: off"}));
    EXPECT_EQ(game.problems().lines, Lines{});

    // A .bin or .adx file out of place is still a problem.
    game.write("kelmora/patches/crowd_3.ADX", "x");
    // The files written before are still there, so the two problem lines that follow also show
    // that the ignored files add nothing to them.
    game.write("kelmora/patches/sample.afs/crowd.bin", "x");
    result = game.problems();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.lines,
              (Lines{"problem: " + folderOne + "crowd.bin: passed over: no underscore",
                     "problem: GAME\\kelmora\\patches\\crowd_3.ADX: a file directly in PatchFolder 1 is not read: "
                     "patch files go in a folder named like their archive"}));
}

TEST(CheckerArchives, AnEmptyReplacementIsAWarning) {
    const CheckerGame game("check-empty-file");
    setUpArchives(game, {"patches"});
    game.write("kelmora/patches/sample.afs/crowd_12.bin", "");
    const CheckResult result = game.listing();
    // A warning alone leaves the exit code at 0.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(linesStarting(result.lines, "          entry"),
              Lines{"          entry 12: crowd_12.bin, 0 bytes (the archive's entry: 112 bytes)"});
    const Lines warning = {"warning: " + folderOne +
                           "crowd_12.bin: entry 12: the file is empty: the game reads the archive's entry "
                           "(112 bytes) until the file has bytes"};
    EXPECT_EQ(linesStarting(result.lines, "warning:"), warning);
    // The closing line still says "no problems" but adds the number of warnings in brackets.
    EXPECT_EQ(result.lines.back(), "no problems: kelmora takes everything as written (1 warning: taken as "
                                   "written, but see what they say)");
    // The short form leaves out the listing but keeps warnings, and here prints nothing else.
    EXPECT_EQ(game.problems().lines, warning);
}

// The game reads the archive's entry for an empty file, so the summary does not count it
// among the files taken, whether it stands alone or wins over an earlier folder's file.
TEST(CheckerArchives, TheSummaryCountsAnEmptyReplacementApartFromTheFilesTaken) {
    const CheckerGame game("check-empty-summary");
    setUpArchives(game, {"patches", "later"});
    // The four files cover the cases: crowd_12.bin is empty and alone, crowd_3.bin is taken, and
    // crowd_5.bin has bytes but loses to the empty one in "later". That makes 1 taken, 1
    // overridden and 2 empty.
    game.write("kelmora/patches/sample.afs/crowd_12.bin", "");
    game.write("kelmora/patches/sample.afs/crowd_3.bin", "data");
    game.write("kelmora/patches/sample.afs/crowd_5.bin", "data");
    game.write("kelmora/later/sample.afs/crowd_5.bin", "");
    const CheckResult result = game.check();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(linesStarting(result.lines, "      sample.afs"),
              Lines{"      sample.afs: 16 entries, patch files: 1 taken, 1 overridden, 0 passed over, 2 empty "
                    "(the game reads the archive's entry for them)"});
    // Only entry 3 counts as replaced. Entry 5 falls back to the archive and not to the earlier
    // folder's crowd_5.bin, since an empty file still wins over it.
    EXPECT_EQ(linesStarting(game.listing().lines, "        replaced"), Lines{"        replaced: 1 of 16 entries"});
}

// A patch folder that fits in 259 bytes, but whose folder for an archive does not: the
// game searches nothing there and says nothing, so the checker names it.
TEST(CheckerArchives, AnArchivesFolderTooLongToNameIsAProblem) {
    CheckerGame game("check-long-archive-folder");
    const std::string plugin = game.folder().pathOf("kelmora");
    // The sizes are unsigned, so without this check a long path would make the subtraction below
    // wrap round to a huge length. Passing it leaves at least one character for the name.
    ASSERT_LT(plugin.size() + 1, 259u);
    // With a plug-in path of 60 bytes the name gets 198: 60 + 1 for the backslash + 198 = 259.
    // Adding \sample.afs takes 11 more, which passes the limit.
    const std::string name(259 - plugin.size() - 1, 'p');  // the patch folder's path is 259 bytes
    setUpArchives(game, {name});
    game.folder().makeFolder("kelmora/" + name);
    const CheckResult result = game.check();
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              Lines{"problem: GAME\\kelmora\\" + name + ": the folder for sample.afs in PatchFolder 1 would pass "
                    "259 bytes: the game does not search it"});
    EXPECT_EQ(result.exitCode, 1);

    // The game itself now runs in the same folder, to show that the checker's statement holds for
    // it.
    const GameFolder::Run run = game.folder().run("load-archive 3 img\\sample.afs");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string log = game.folder().readFile("kelmora/log.txt");
    // This line proves that the archive was loaded with logging on. Without it, the absence of
    // "Init folder" below would prove nothing.
    EXPECT_NE(log.find("LoadAfs 3, sample.afs"), std::string::npos) << log;
    EXPECT_EQ(log.find("Init folder"), std::string::npos) << log;
}

// The names are judged here without any archive, so a negative number such as -3 still names an
// entry; whether the archive has it is decided later. The number follows the last underscore, as
// in a_b_7.AdX, and the extension is all that follows the number's dot, so "bin trailing" and "
// bin" are wrong ones.
TEST(PatchFileVerdict, PatchFileEntryTakesExactlyTheNamesThatNameAnEntry) {
    using afs::PatchFileVerdict;
    const struct {
        const char* name;
        PatchFileVerdict verdict;
        // Compared only for NamesEntry; the 0 in other rows is a filler. The smallest value is
        // written as -2147483647 - 1 because 2147483648 does not fit in an int before the minus
        // sign is applied.
        std::int32_t entry;
    } cases[] = {
        {"crowd_12.bin", PatchFileVerdict::NamesEntry, 12},
        {"a_b_7.AdX", PatchFileVerdict::NamesEntry, 7},
        {"x_-3.bin", PatchFileVerdict::NamesEntry, -3},
        {"x_ -3.bin", PatchFileVerdict::NotANumber, 0},
        {"x_2147483647.bin", PatchFileVerdict::NamesEntry, 2147483647},
        {"x_-2147483648.bin", PatchFileVerdict::NamesEntry, -2147483647 - 1},
        {"x_4.bin trailing", PatchFileVerdict::WrongExtension, 0},
        {"kit_5.bin (old)", PatchFileVerdict::WrongExtension, 0},
        {"x_20. bin", PatchFileVerdict::WrongExtension, 0},
        {"x_3.bin.old", PatchFileVerdict::WrongExtension, 0},
        {"x_3 .bin", PatchFileVerdict::NotANumber, 0},
        {"x_2147483648.bin", PatchFileVerdict::NumberTooLarge, 0},
        {"x_-2147483649.bin", PatchFileVerdict::NumberTooLarge, 0},
        {"crowd.bin", PatchFileVerdict::NoUnderscore, 0},
        {"x_+.bin", PatchFileVerdict::NotANumber, 0},
        {"x_1_y.bin", PatchFileVerdict::NotANumber, 0},
        {"x_1", PatchFileVerdict::NoExtension, 0},
        {"x_1.", PatchFileVerdict::NoExtension, 0},
        {"x_1. ", PatchFileVerdict::WrongExtension, 0},
        {"x_1.bi", PatchFileVerdict::WrongExtension, 0},
        {"x_1.binx", PatchFileVerdict::WrongExtension, 0},
    };
    for (const auto& c : cases) {
        std::int32_t entry = 0;
        EXPECT_EQ(afs::classifyPatchFileName(c.name, &entry), c.verdict) << c.name;
        std::int32_t taken = 0;
        // patchFileEntry must say yes for exactly the names that classifyPatchFileName calls
        // NamesEntry, and give the same number, so both are run on each row.
        EXPECT_EQ(afs::patchFileEntry(c.name, &taken), c.verdict == PatchFileVerdict::NamesEntry) << c.name;
        if (c.verdict == PatchFileVerdict::NamesEntry) {
            EXPECT_EQ(entry, c.entry) << c.name;
            EXPECT_EQ(taken, c.entry) << c.name;
        }
    }
}
