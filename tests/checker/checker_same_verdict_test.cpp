// The checker and the game read one verdict: for every kind of file a modder leaves in an
// archive's patch folder, the checker run on the folder and the game loading the archive
// in the same folder say the same about it (taken, refused with a reason, or passed over).
#include "checker_game.h"

#include <gtest/gtest.h>
#include <windows.h>


namespace {

// A file by a name given in UTF-8, which may hold characters the ANSI code page lacks.
void writeWide(const CheckerGame& game, const std::string& relative, const std::string& bytes) {
    writeWideFile(wideOf(game.folder().pathOf(relative)), bytes);
}

Lines logOf(const CheckerGame& game) { return textLines(game.folder().readFile("kelmora/log.txt")); }

Lines containing(const Lines& lines, const std::string& part) {
    Lines found;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

} // namespace

TEST(CheckerSameVerdict, TheCheckerAndTheGameSayTheSameOfEveryFile) {
    const struct {
        const char* name;        // UTF-8
        DWORD heldSharing;       // held open by another program with this sharing; ~0: not held
        std::string bytes;
        bool taken;              // by the game's scan, and so the checker's entry line
        bool atRequest;          // listed by the scan, refused by the request (the log line then)
        const char* verdict;     // the checker's line about the file (after its path); nullptr: none
        bool exitOne;            // the checker exits 1
        const char* ignoredWhy = nullptr;  // the checker's reason on an "ignored:" line; nullptr: none
        DWORD attributes = 0;    // marks set on the file (0: none)
        bool beingWritten = false; // refused by the request as being written (atRequest)
    } cases[] = {
        {"crowd_1.bin", ~0u, "12345", true, false, nullptr, false},
        {"held_3.bin", FILE_SHARE_READ | FILE_SHARE_WRITE, "12345", false, true,
         "not taken: it is being written, the archive's entry is read until the program writing it closes it", true,
         nullptr, 0, true},
        {"locked_3.bin", 0, "12345", false, true,
         "not taken: it cannot be opened for reading while others may read and delete it (error 32, "
         "Sharing violation): the game reads entry 3 from the archive; another program holds it: close the "
         "program that holds it",
         true},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA_4.bin", ~0u, "12345", false, false,
         "not taken: its name does not survive the ANSI code page (the game would look for the name as shown "
         "here, '?' for each lost character): rename it, the game reads entry 4 from the archive",
         true},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E_5.bin", ~0u, "12345", false, false,
         "not taken: its name does not survive the ANSI code page (the game would look for the name as shown "
         "here, '?' for each lost character): rename it, the game reads entry 5 from the archive",
         true},
        {"empty_6.bin", ~0u, "", true, false,
         "entry 6: the file is empty: the game reads the archive's entry (106 bytes) until the file has bytes",
         false},
        {"readme.txt", ~0u, "read me", false, false, nullptr, false, "not a .bin or .adx file"},
        {"Thumbs.db", ~0u, "thumbnails", false, false, nullptr, false, "not a .bin or .adx file"},
        {"crowd7.bin", ~0u, "12345", false, false, "passed over: no underscore", true},
        // Backups: the extension is the whole rest of the name.
        {"kit_5.bin (old)", ~0u, "12345", false, false, nullptr, false, "not a .bin or .adx file"},
        {"kit_6.bin old", ~0u, "12345", false, false, nullptr, false, "not a .bin or .adx file"},
        {"kit_7.bin OFF", ~0u, "12345", false, false, nullptr, false, "not a .bin or .adx file"},
        {"x_10. bin", ~0u, "12345", false, false, nullptr, false, "not a .bin or .adx file"},
        {"kit_8.bin.old", ~0u, "12345", false, false, nullptr, false, "not a .bin or .adx file"},
        {"x_ 9.bin", ~0u, "12345", false, false, "passed over: not a number after the last underscore", true},
        {"x_+0011.BIN", ~0u, "12345", true, false, nullptr, false},
        // Another system's resource file beside the content.
        {"._kit_7.bin", ~0u, "12345", false, false, nullptr, false,
         "a resource file that archives made on another system leave beside each file (its name starts with ._), "
         "never a game file"},
        // Files Explorer does not show.
        {"hidden_12.bin", ~0u, "12345", false, false,
         "not taken: it is marked hidden, so Explorer does not show it (attrib -h clears the mark): the game "
         "reads entry 12 from the archive",
         true, nullptr, FILE_ATTRIBUTE_HIDDEN},
        {"system_13.bin", ~0u, "12345", false, false,
         "not taken: it is marked as a system file (attrib -s clears the mark): the game reads entry 13 from "
         "the archive",
         true, nullptr, FILE_ATTRIBUTE_SYSTEM},
        // attrib changes neither mark of a file that has both unless it is told both.
        {"both_14.bin", ~0u, "12345", false, false,
         "not taken: it is marked hidden and as a system file (attrib -h -s clears the marks): the game reads "
         "entry 14 from the archive",
         true, nullptr, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"desktop.ini", ~0u, "[.ShellClassInfo]", false, false, nullptr, false, "not a .bin or .adx file",
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-same-verdict");
        game.write("kelmora/kelmora.xml",
                   configuration("<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>patches</PatchFolder></Module>\n"));
        game.write("img/sample.afs", archiveBytes(16));
        game.folder().makeFolder("kelmora/patches/sample.afs");
        writeWide(game, std::string("kelmora/patches/sample.afs/") + c.name, c.bytes);
        if (c.attributes) {
            ASSERT_TRUE(SetFileAttributesW(
                wideOf(game.folder().pathOf(std::string("kelmora/patches/sample.afs/") + c.name)).c_str(),
                c.attributes));
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.heldSharing != ~0u) {
            held = CreateFileW(wideOf(game.folder().pathOf(std::string("kelmora/patches/sample.afs/") + c.name)).c_str(),
                               GENERIC_READ | GENERIC_WRITE, c.heldSharing, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const CheckResult checked = game.listing();
        const GameFolder::Run run = game.folder().run("load-archive 3 img\\sample.afs read 3 3 out3.bin");
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Lines log = logOf(game);

        // What the checker names the file as, the log names it as too.
        const std::string folder = "GAME\\kelmora\\patches\\sample.afs\\";
        const Lines entryLines = linesStarting(checked.lines, "          entry ");
        EXPECT_EQ(entryLines.size(), c.taken ? 1u : 0u) << ::testing::PrintToString(checked.lines);
        const Lines takenInLog = linesStarting(log, "Init patch file ");
        Lines plainTaken;
        for (const std::string& line : takenInLog)
            if (line.find(" not taken: ") == std::string::npos) plainTaken.push_back(line);
        EXPECT_EQ(plainTaken.size(), c.taken || c.atRequest ? 1u : 0u) << ::testing::PrintToString(log);
        if (c.taken && entryLines.size() == 1 && plainTaken.size() == 1) {
            const std::string file = entryLines[0].substr(entryLines[0].find(": ") + 2);
            EXPECT_EQ(plainTaken[0], "Init patch file " + game.folder().pathOf("kelmora/patches/sample.afs/") +
                                         file.substr(0, file.find(',')));
        }

        const Lines named = containing(checked.lines, ".bin: ");
        const Lines verdicts = c.verdict ? containing(named, c.verdict) : Lines{};
        EXPECT_EQ(verdicts.size(), c.verdict ? 1u : 0u) << ::testing::PrintToString(checked.lines);
        const Lines refusedInLog = containing(log, " not taken: ");
        const bool refused = c.verdict && std::string(c.verdict).rfind("not taken: ", 0) == 0 && !c.atRequest;
        if (c.beingWritten) {
            EXPECT_EQ(containing(log, "AfsTrace: " + game.folder().pathOf("kelmora/patches/sample.afs/") + c.name +
                                          " is being written, the archive's entry is read")
                          .size(),
                      1u)
                << ::testing::PrintToString(log);
        } else if (c.atRequest) {
            // The request says what the checker says, with the same advice.
            const std::string verdict = c.verdict;
            const std::string advice = verdict.substr(verdict.find("from the archive; ") + 18);
            EXPECT_EQ(containing(log, "AfsTrace: Cannot open " + game.folder().pathOf("kelmora/patches/sample.afs/") +
                                          c.name + " (error 32), the archive's entry is read: " + advice)
                          .size(),
                      1u)
                << ::testing::PrintToString(log);
        }
        EXPECT_EQ(refusedInLog.size(), refused ? 1u : 0u) << ::testing::PrintToString(log);
        if (refused && verdicts.size() == 1 && refusedInLog.size() == 1) {
            // The same path, and the log's reason is the checker's.
            const std::string& line = verdicts[0];
            const std::size_t start = line.find(folder);
            const std::size_t end = line.find(": not taken: ");
            const std::string path = line.substr(start + 5, end - start - 5);  // after "GAME\"
            const std::string logged = refusedInLog[0];
            EXPECT_EQ(logged.substr(0, logged.find(" not taken: ")),
                      "Init patch file " + game.folder().path() + "\\" + path);
            const std::string reason = std::string(c.verdict).substr(11, std::string(c.verdict).find(" (") - 11);
            EXPECT_NE(logged.find(" not taken: " + reason), std::string::npos) << logged;
        }
        EXPECT_EQ(linesStarting(checked.lines, "          ignored: "),
                  c.ignoredWhy ? Lines{"          ignored: " + std::string(c.name) + " (" + c.ignoredWhy + ")"}
                               : Lines{});
        EXPECT_EQ(checked.exitCode, c.exitOne ? 1 : 0) << ::testing::PrintToString(checked.lines);
    }
}

// A pack unpacked as archives made on another system leave it, and backups kept beside the
// files they save: the game gets the real files, the log names only them, and the checker
// says of each other name why it is not taken.
TEST(CheckerSameVerdict, BackupsAndAnotherSystemsResourceFilesNeverReachTheGame) {
    CheckerGame game("check-resource-files");
    game.write("kelmora/kelmora.xml",
               configuration("<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>patches</PatchFolder>"
                             "<PatchFolder>__MACOSX\\patches</PatchFolder></Module>\n"));
    game.write("img/sample.afs", archiveBytes(16));
    const std::string folder = "kelmora/patches/sample.afs/";
    game.write(folder + "kit_5.bin", "the real kit 5");
    // Each sorts after kit_5.bin and so would be listed, and taken, after it.
    for (const char* backup : {"kit_5.bin (old)", "kit_5.bin old", "kit_5.bin OFF", "kit_5.bin.old"})
        game.write(folder + backup, std::string("backup: ") + backup);
    game.write(folder + "kit_7.bin", "the real kit 7");
    game.write(folder + "._kit_7.bin", "resource fork of kit 7");
    game.write(folder + "__MACOSX/._kit_7.bin", "resource fork of kit 7");
    game.write("kelmora/patches/__MACOSX/sample.afs/._kit_7.bin", "resource fork of kit 7");
    game.write("kelmora/patches/._sample.afs", "resource fork of the folder");
    game.write("kelmora/__MACOSX/patches/sample.afs/kit_3.bin", "no game file");

    const CheckResult checked = game.listing();
    const GameFolder::Run run = game.folder().run(
        "load-archive 3 img\\sample.afs read 3 5 out5.bin read 3 7 out7.bin read 3 3 out3.bin");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game.folder().readFile("out5.bin"), "the real kit 5");
    EXPECT_EQ(game.folder().readFile("out7.bin"), "the real kit 7");
    EXPECT_EQ(game.folder().readFile("out3.bin"), std::string(103, 'd'));

    const Lines log = logOf(game);
    const std::string patches = game.folder().pathOf("kelmora/patches/sample.afs/");
    const std::string macFolder = game.folder().pathOf("kelmora/__MACOSX/patches/sample.afs");
    EXPECT_EQ(linesStarting(log, "Init "),
              (Lines{"Init folder " + patches.substr(0, patches.size() - 1), "Init patch file " + patches + "kit_5.bin",
                     "Init patch file " + patches + "kit_7.bin", "Init folder " + macFolder,
                     "Init folder " + macFolder + " not searched: it lies inside a __MACOSX folder, which holds only "
                     "the resource files that archives made on another system leave: nothing in it is taken"}))
        << ::testing::PrintToString(log);

    const std::string resource = "(a resource file that archives made on another system leave beside each file "
                                 "(its name starts with ._), never a game file)";
    const std::string resourceFolder = "(a folder of the resource files that archives made on another system leave, "
                                       "never read)";
    EXPECT_EQ(linesStarting(checked.lines, "          ignored: "),
              (Lines{"          ignored: ._kit_7.bin " + resource,
                     "          ignored: __MACOSX " + resourceFolder,
                     "          ignored: kit_5.bin (old) (not a .bin or .adx file)",
                     "          ignored: kit_5.bin OFF (not a .bin or .adx file)",
                     "          ignored: kit_5.bin old (not a .bin or .adx file)",
                     "          ignored: kit_5.bin.old (not a .bin or .adx file)"}))
        << ::testing::PrintToString(checked.lines);
    EXPECT_EQ(linesStarting(checked.lines, "    ignored: "),
              (Lines{"    ignored: GAME\\kelmora\\patches\\._sample.afs " + resource,
                     "    ignored: GAME\\kelmora\\patches\\__MACOSX " + resourceFolder}))
        << ::testing::PrintToString(checked.lines);
    EXPECT_EQ(linesStarting(checked.lines, "problem: "),
              (Lines{"problem: GAME\\kelmora\\__MACOSX\\patches\\sample.afs: not searched: it lies inside a __MACOSX "
                     "folder, which holds only the resource files that archives made on another system leave: "
                     "nothing in it is taken"}))
        << ::testing::PrintToString(checked.lines);
    EXPECT_EQ(checked.exitCode, 1);
}
