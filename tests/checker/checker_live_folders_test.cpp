// Patch folders changed while the game runs, each case through the stand-in game with the
// real plug-in: what the next read gives the game (always one whole file or the archive's
// entry), what the log says of the change, and what the checker says of the folder then.
#include "checker_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// The 24 is written out again in the expected log and checker lines ("was 24", "crowd_1.bin, 24
// bytes") and in the size of staged\same.bin, so a change of this text's length must be carried to
// all of them. Cut to 5 bytes it reads "the r".
const std::string kLoaded = "the replacement, 23 byte"; // 24 bytes, crowd_1.bin at the start
// 25 bytes, one more than kLoaded; the checker's line for early_1.bin states that size.
const std::string kEarlier = "the earlier folder's file";
// 47 bytes, the size expected wherever this file is copied or renamed into a patch folder.
const std::string kStaged = "a new file, staged beside the game, 47 bytes...";
const char* const kArchiveFolder = "kelmora\\patches\\sample.afs\\";

// The rows below fill these fields by position, so a new field belongs at the end or in every row.
struct LiveCase {
    const char* name;
    std::vector<std::string> folders;                   // PatchFolder texts
    std::function<void(const CheckerGame&)> setUp;      // besides img\sample.afs and staged\new.bin
    // Begins with a space, since it is joined straight onto "before.bin" in the command line.
    std::string change;                                 // stand-in commands while the game runs
    // The number after the underscore in the patch file's name: crowd_1.bin stands for entry 1,
    // x_3.bin for entry 3.
    unsigned entry;                                     // read before and after the change
    // An emptied patch file also uses "" here: the checker still lists it with 0 bytes, but the
    // read gives the archive's entry.
    std::string after;                                  // what the read after it gives ("" : the archive's entry)
    // Left empty, it turns the check round: the log must then hold no "AfsTrace: sample.afs:N "
    // line for the entry.
    std::string logLine;                                // a line the log holds, GAME for the game folder
    std::string checkerEntry;                           // the checker's line for the entry ("": none), after "entry N: "
};

// Works on its own copy of the text. The search starts from the front after each replacement, so
// the game's path must not itself contain GAME.
std::string withGame(std::string text, const std::string& game) {
    for (std::size_t at; (at = text.find("GAME")) != std::string::npos;) text.replace(at, 4, game);
    return text;
}

TEST(CheckerLiveFolders, TheNextReadTakesTheFoldersAsTheyAreAndTheLogAndTheCheckerSayTheSame) {
    const std::string crowd = std::string(kArchiveFolder) + "crowd_1.bin";
    // The starting state most cases share: entry 1 is already replaced when the archive is loaded,
    // so the change acts on a file in use.
    auto loaded = [](const CheckerGame& game) { game.write("kelmora/patches/sample.afs/crowd_1.bin", kLoaded); };
    const std::vector<LiveCase> cases = {
        {"an edit to the same size", {"patches"}, loaded, " copy-file staged\\same.bin " + crowd, 1,
         std::string(24, 's'), "", "crowd_1.bin, 24 bytes"},
        {"an edit to a larger size", {"patches"}, loaded, " copy-file staged\\new.bin " + crowd, 1, kStaged,
         "AfsTrace: GAME\\" + crowd + " changed in size: 47 bytes, was 24", "crowd_1.bin, 47 bytes"},
        {"an edit to a smaller size", {"patches"}, loaded, " cut-file " + crowd + " 5", 1, kLoaded.substr(0, 5),
         "AfsTrace: GAME\\" + crowd + " changed in size: 5 bytes, was 24", "crowd_1.bin, 5 bytes"},
        {"an emptied file", {"patches"}, loaded, " cut-file " + crowd + " 0", 1, "",
         "AfsTrace: GAME\\" + crowd + " is empty, the archive's entry is read", "crowd_1.bin, 0 bytes"},
        {"a new file in an existing archive folder", {"patches"}, loaded,
         " copy-file staged\\new.bin " + std::string(kArchiveFolder) + "new_2.bin", 2, kStaged,
         "AfsTrace: sample.afs:2 taken: GAME\\" + std::string(kArchiveFolder) + "new_2.bin", "new_2.bin, 47 bytes"},
        {"a new archive folder", {"patches"}, [](const CheckerGame& game) { game.folder().makeFolder("kelmora/patches"); },
         " make-folder kelmora\\patches\\sample.afs copy-file staged\\new.bin " + crowd, 1, kStaged,
         "AfsTrace: sample.afs:1 taken: GAME\\" + crowd, "crowd_1.bin, 47 bytes"},
        {"a file removed", {"patches"}, loaded, " delete-file " + crowd, 1, "",
         "AfsTrace: sample.afs:1 given back: the archive's entry is read", ""},
        {"a folder removed", {"patches"}, loaded, " remove-folder kelmora\\patches\\sample.afs", 1, "",
         "AfsTrace: sample.afs:1 given back: the archive's entry is read", ""},
        {"a file renamed away", {"patches"}, loaded, " rename " + crowd + " " + crowd + ".old", 1, "",
         "AfsTrace: sample.afs:1 given back: the archive's entry is read", ""},
        {"a file renamed in", {"patches"}, loaded,
         " rename staged\\new.bin " + std::string(kArchiveFolder) + "x_2.bin", 2, kStaged,
         "AfsTrace: sample.afs:2 taken: GAME\\" + std::string(kArchiveFolder) + "x_2.bin", "x_2.bin, 47 bytes"},
        {"a file replaced by a folder", {"patches"}, loaded, " delete-file " + crowd + " make-folder " + crowd, 1, "",
         "AfsTrace: sample.afs:1 given back: the archive's entry is read", ""},
        {"an earlier folder's file while a later one's holds the entry", {"first", "patches"}, loaded,
         " make-folder kelmora\\first make-folder kelmora\\first\\sample.afs copy-file staged\\new.bin "
         "kelmora\\first\\sample.afs\\crowd_1.bin",
         1, kLoaded, "", "crowd_1.bin, 24 bytes"},
        {"a later folder's file removed", {"first", "patches"},
         [&](const CheckerGame& game) {
             loaded(game);
             // Both files stand for entry 1 and the later folder wins, so early_1.bin is read only
             // once crowd_1.bin is deleted.
             game.write("kelmora/first/sample.afs/early_1.bin", kEarlier);
         },
         " delete-file " + crowd, 1, kEarlier, "AfsTrace: sample.afs:1 taken: GAME\\kelmora\\first\\sample.afs\\early_1.bin",
         "early_1.bin, 25 bytes"},
        {"a patch folder that appears after start-up", {"patches", "late"}, loaded,
         " make-folder kelmora\\late make-folder kelmora\\late\\sample.afs copy-file staged\\new.bin "
         "kelmora\\late\\sample.afs\\x_3.bin",
         3, kStaged, "AfsTrace: sample.afs:3 taken: GAME\\kelmora\\late\\sample.afs\\x_3.bin", "x_3.bin, 47 bytes"},
    };
    // Each case gets a game folder of its own, so no change or log line carries over to the next.
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-live");
        game.write("kelmora/kelmora.xml", afsConfiguration(c.folders));
        game.write("img/sample.afs", archiveBytes(16));
        // Staged outside the patch folders, so neither file counts as a patch until a command
        // moves or copies it in.
        game.write("staged/new.bin", kStaged);
        // As long as kLoaded but with other bytes: only the content can show that the edit was
        // read, and no size change is logged.
        game.write("staged/same.bin", std::string(24, 's'));
        c.setUp(game);
        const std::string entry = std::to_string(c.entry);
        // The pause is longer than the plug-in's look at the notifications (every 250 ms).
        const GameFolder::Run run = game.folder().run("load-archive 3 img\\sample.afs read 3 " + entry +
                                                      " before.bin" + c.change + " sleep 700 read 3 " + entry +
                                                      " after.bin");
        // A failed run ends the whole test here, so the cases after it are not tried.
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(game.folder().readFile("after.bin"), c.after.empty() ? archiveEntryBytes(c.entry) : c.after);
        const Lines log = textLines(game.folder().readFile("kelmora/log.txt"));
        if (!c.logLine.empty()) {
            EXPECT_TRUE(hasLineWith(log, withGame(c.logLine, game.folder().path()))) << ::testing::PrintToString(log);
        }
        // A later folder's file keeps the entry: nothing was taken for it.
        if (c.logLine.empty()) {
            // The space after the number keeps entry 1 from matching a line about entry 12.
            EXPECT_FALSE(hasLineWith(log, "AfsTrace: sample.afs:" + entry + " ")) << ::testing::PrintToString(log);
        }

        const CheckResult checked = game.listing();
        const std::string entryLine = "entry " + entry + ": ";
        if (c.checkerEntry.empty()) {
            EXPECT_FALSE(hasLineWith(checked.lines, entryLine)) << ::testing::PrintToString(checked.lines);
        } else {
            // Only the start of the entry's text is compared; the listing goes on with the size of
            // the archive's own entry.
            EXPECT_TRUE(hasLineWith(checked.lines, entryLine + c.checkerEntry)) << ::testing::PrintToString(checked.lines);
        }
    }
}

} // namespace
