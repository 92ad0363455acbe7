// The checker and the game read one verdict: for every kind of file a modder leaves in an
// archive's patch folder, the checker run on the folder and the game loading the archive
// in the same folder say the same about it (taken, refused with a reason, or passed over).
#include "checker_game.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

namespace {

// A file by a name given in UTF-8, which may hold characters the ANSI code page lacks.
void writeWide(const CheckerGame& game, const std::string& relative, const std::string& bytes) {
    writeWideFile(wideOf(game.folder().pathOf(relative)), bytes);
}

Lines logOf(const CheckerGame& game) {
    Lines lines;
    std::istringstream in(game.folder().readFile("kelmora/log.txt"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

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
    } cases[] = {
        {"crowd_1.bin", ~0u, "12345", true, false, nullptr, false},
        {"held_2.bin", FILE_SHARE_READ | FILE_SHARE_WRITE, "12345", true, false, nullptr, false},
        {"locked_3.bin", 0, "12345", false, true,
         "not taken: it cannot be opened for reading while others may read, write and delete it (error 32, "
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
        {"readme.txt", ~0u, "read me", false, false, nullptr, false},
        {"Thumbs.db", ~0u, "thumbnails", false, false, nullptr, false},
        {"crowd7.bin", ~0u, "12345", false, false, "passed over: no underscore", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-same-verdict");
        game.write("kelmora/kelmora.xml",
                   configuration("<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>patches</PatchFolder></Module>\n"));
        game.write("img/sample.afs", archiveBytes(16));
        game.folder().makeFolder("kelmora/patches/sample.afs");
        writeWide(game, std::string("kelmora/patches/sample.afs/") + c.name, c.bytes);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.heldSharing != ~0u) {
            held = CreateFileW(wideOf(game.folder().pathOf(std::string("kelmora/patches/sample.afs/") + c.name)).c_str(),
                               GENERIC_READ | GENERIC_WRITE, c.heldSharing, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const CheckResult checked = game.check();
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
        if (c.atRequest) {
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
        const bool ignored = std::string(c.name) == "readme.txt" || std::string(c.name) == "Thumbs.db";
        EXPECT_EQ(linesStarting(checked.lines, "          ignored: "),
                  ignored ? Lines{"          ignored: " + std::string(c.name) + " (not a .bin or .adx file)"} : Lines{});
        EXPECT_EQ(checked.exitCode, c.exitOne ? 1 : 0) << ::testing::PrintToString(checked.lines);
    }
}
