// Patch folders themselves moved while the game runs (renamed away, swapped with another,
// deleted and made again, moved into a recycle folder), a later folder's file going while
// an earlier folder holds the entry, and a change in one archive's folder while another
// archive is read: each case through the stand-in game with the real plug-in. Every read
// is one whole file or the archive's entry, and the right one; the log says once what was
// taken and given back, never "Cannot open" for what was moved or removed; the checker,
// run after the change, says what the game reads.
#include "checker_game.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kFirstSet = "set A: the replacement of entry 1";
const std::string kSecondSet = "set B: entry 2, only in the second set";
const std::string kEarlier = "the earlier folder's file";
const std::string kLater = "the later folder's file, which goes";
const std::string kOther = "the other archive's file";

struct MoveCase {
    const char* name;
    std::vector<std::string> folders;                // PatchFolder texts
    std::function<void(const CheckerGame&)> setUp;   // besides img\sample.afs, img\other.afs
    std::string change;                              // stand-in commands while the game runs
    std::string pause;                               // after the change ("" : none, the next read at once)
    unsigned archive;                                // 3: sample.afs, 4: other.afs
    unsigned entry;                                  // read before and twice after the change
    std::string after;                               // what both reads after it give ("": the archive's entry)
    std::string logLine;                             // a line the log holds once ("": no line for the entry)
    bool checkerAgrees;                              // the checker's listing names the file read after
};

TEST(CheckerFolderMoves, APatchFolderMovedCountsAtTheNextReadAndOnlyItsArchiveIsListedAgain) {
    const std::string sample = "kelmora\\patches\\sample.afs\\";
    auto firstSet = [](const CheckerGame& game) { game.write("kelmora/patches/sample.afs/crowd_1.bin", kFirstSet); };
    auto twoSets = [&](const CheckerGame& game) {
        firstSet(game);
        game.write("kelmora/patches-B/sample.afs/crowd_1.bin", kSecondSet);
        game.write("kelmora/patches-B/sample.afs/x_2.bin", kSecondSet);
    };
    auto twoFolders = [](const CheckerGame& game) {
        game.write("kelmora/first/sample.afs/early_1.bin", kEarlier);
        game.write("kelmora/patches/sample.afs/crowd_1.bin", kLater);
    };
    const std::string pause = " sleep 700";
    const std::vector<MoveCase> cases = {
        {"a patch folder renamed away", {"patches"}, firstSet, " rename kelmora\\patches kelmora\\patches-old", pause,
         3, 1, "", "AfsTrace: sample.afs:1 given back: the archive's entry is read", true},
        {"a patch folder swapped with another", {"patches"}, twoSets,
         " rename kelmora\\patches kelmora\\patches-A rename kelmora\\patches-B kelmora\\patches", pause, 3, 2,
         kSecondSet, "AfsTrace: sample.afs:2 taken: GAME\\" + sample + "x_2.bin", true},
        {"a patch folder deleted and made again", {"patches"}, firstSet,
         " remove-folder kelmora\\patches make-folder kelmora\\patches make-folder kelmora\\patches\\sample.afs"
         " copy-file staged\\b.bin " + sample + "x_2.bin",
         pause, 3, 2, kSecondSet, "AfsTrace: sample.afs:2 taken: GAME\\" + sample + "x_2.bin", true},
        {"a patch folder moved into a recycle folder", {"patches"}, firstSet,
         " make-folder $Recycle.Bin rename kelmora\\patches $Recycle.Bin\\$R0K3LM0", pause, 3, 1, "",
         "AfsTrace: sample.afs:1 given back: the archive's entry is read", true},
        {"the later folder's file removed, read at once", {"first", "patches"}, twoFolders,
         " delete-file " + sample + "crowd_1.bin", "", 3, 1, kEarlier,
         "AfsTrace: sample.afs:1 taken: GAME\\kelmora\\first\\sample.afs\\early_1.bin", true},
        {"the later folder's archive folder removed, read at once", {"first", "patches"}, twoFolders,
         " remove-folder kelmora\\patches\\sample.afs", "", 3, 1, kEarlier,
         "AfsTrace: sample.afs:1 taken: GAME\\kelmora\\first\\sample.afs\\early_1.bin", true},
        // A mark changes no name: only a listing of other.afs's folder would drop the file
        // now hidden, so the read shows that a change beside it listed nothing of it.
        {"a change in another archive's folder", {"patches"},
         [&](const CheckerGame& game) {
             firstSet(game);
             game.write("kelmora/patches/other.afs/crowd_1.bin", kOther);
         },
         " mark-hidden kelmora\\patches\\other.afs\\crowd_1.bin copy-file staged\\b.bin " + sample + "x_2.bin", pause,
         4, 1, kOther, "", false},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-moves");
        game.write("kelmora/kelmora.xml", afsConfiguration(c.folders));
        game.write("img/sample.afs", archiveBytes(16));
        game.write("img/other.afs", archiveBytes(16));
        game.write("staged/b.bin", kSecondSet);
        c.setUp(game);
        const std::string read = " read " + std::to_string(c.archive) + " " + std::to_string(c.entry) + " ";
        const GameFolder::Run run =
            game.folder().run("load-archive 3 img\\sample.afs load-archive 4 img\\other.afs read 3 1 before.bin" +
                              read + "before-other.bin" + c.change + c.pause + read + "after.bin" + read +
                              "again.bin read 3 2 sample-2.bin");
        if (run.exitCode != 0) {
            ADD_FAILURE() << "the stand-in stopped: " << run.errors;
            continue;
        }
        const std::string expected = c.after.empty() ? archiveEntryBytes(c.entry) : c.after;
        EXPECT_EQ(game.folder().readFile("after.bin"), expected);
        EXPECT_EQ(game.folder().readFile("again.bin"), expected);

        const Lines log = textLines(game.folder().readFile("kelmora/log.txt"));
        const std::string archiveName = c.archive == 3 ? "sample.afs" : "other.afs";
        const Lines entryLines = linesStarting(log, "AfsTrace: " + archiveName + ":" + std::to_string(c.entry) + " ");
        if (c.logLine.empty()) {
            EXPECT_TRUE(entryLines.empty()) << ::testing::PrintToString(log);
        } else {
            std::string line = c.logLine;
            if (line.find("GAME") != std::string::npos) line.replace(line.find("GAME"), 4, game.folder().path());
            EXPECT_EQ(entryLines, Lines{line}) << ::testing::PrintToString(log);
        }
        EXPECT_TRUE(linesStarting(log, "AfsTrace: Cannot open").empty()) << ::testing::PrintToString(log);
        // The change beside the archive read counts for its own archive.
        if (c.archive == 4) {
            EXPECT_EQ(game.folder().readFile("sample-2.bin"), kSecondSet);
        }

        if (!c.checkerAgrees) continue;
        const CheckResult checked = game.listing();
        const std::string entryLine = "entry " + std::to_string(c.entry) + ": ";
        if (c.after.empty()) {
            EXPECT_FALSE(hasLineWith(checked.lines, entryLine)) << ::testing::PrintToString(checked.lines);
        } else {
            const std::string file = c.logLine.substr(c.logLine.rfind('\\') + 1);
            EXPECT_TRUE(hasLineWith(checked.lines, entryLine + file + ", " + std::to_string(c.after.size()) + " bytes"))
                << ::testing::PrintToString(checked.lines);
        }
    }
}

// A drive root has no folder above it to watch: the log says once that it is not followed,
// the checker says the same, and each filing of the archive lists it again. (C:\ of the
// test's own prefix, with an archive folder of a name no other test uses.)
TEST(CheckerFolderMoves, APatchFolderThatCannotBeFollowedIsSaidOnceAndListedAtEveryFiling) {
    CheckerGame game("check-unfollowed");
    const std::string archive = "kelmora-root-" + std::to_string(GetCurrentProcessId()) + ".afs";
    const std::string rootFolder = "C:\\" + archive;
    ASSERT_TRUE(CreateDirectoryA(rootFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    game.write("kelmora/kelmora.xml", afsConfiguration({"patches", "C:\\"}));
    game.write("img/" + archive, archiveBytes(16));
    const std::string file = rootFolder + "\\x_3.bin";
    const GameFolder::Run run = game.folder().run("load-archive 3 img\\" + archive + " read 3 3 first.bin sleep 300 "
                                                  "copy-file img\\" + archive + " " + file + " sleep 700 read 3 3 "
                                                  "unseen.bin load-archive 3 img\\" + archive + " read 3 3 filed.bin");
    const std::string checkerLine = "PatchFolder 2: Patch folder C:\\ is not followed while the game runs (a drive "
                                    "root): a change in it counts when the game loads the archive again";
    const CheckResult checked = game.listing();
    DeleteFileA(file.c_str());
    RemoveDirectoryA(rootFolder.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game.folder().readFile("first.bin"), archiveEntryBytes(3));
    // Not followed: the file added is not seen at a request, only at the next filing.
    EXPECT_EQ(game.folder().readFile("unseen.bin"), archiveEntryBytes(3));
    EXPECT_EQ(game.folder().readFile("filed.bin"), archiveBytes(16));
    const Lines log = textLines(game.folder().readFile("kelmora/log.txt"));
    EXPECT_EQ(linesStarting(log, "Patch folder "),
              Lines{"Patch folder C:\\ is not followed while the game runs (a drive root): a change in it counts "
                    "when the game loads the archive again"});
    EXPECT_TRUE(hasLineWith(checked.lines, checkerLine)) << ::testing::PrintToString(checked.lines);
}

} // namespace
