// What modders really do to the patch folders, through the stand-in game: replacement
// files changed, cut, grown or deleted after the archive was loaded, names the ANSI code
// page cannot hold, files held open by other programs. For every request the game gets
// either the replacement file whole or the archive's entry whole, and the log says why.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hostile;

namespace {

const char* const kReplacementPath = "kelmora\\patches\\sample.afs\\crowd_1.bin";

std::string twoReadsOfEntryOne() { return " read 3 1 first.bin read 3 1 second.bin read 3 2 out2.bin"; }

struct ChangeCase {
    const char* name;
    std::string loaded;        // crowd_1.bin when the archive is loaded
    std::string between;       // what another program does before the game reads
    bool replacementWhole;     // the game gets crowd_1.bin as it is now; else the entry
    std::string line;          // the line the change gives, after "AfsTrace: "; "" none
    std::size_t lines;         // how many times it is given over the two reads
    std::size_t loads;         // reads that name the replacement ("AfsTrace: Load <file>")
};

// A request takes the file as it is then: every change before the read gives the game the
// file as changed, whole, with one line for a new size; a file gone gives the archive's
// entry back at the first read after it went, with one line saying so.
TEST(HostileFolders, AReplacementChangedAfterTheArchiveWasLoaded) {
    const std::string other23 = patternBytes(23, 9);
    const std::string path = "<path>";
    const std::vector<ChangeCase> cases = {
        {"unchanged", patternBytes(23, 1), "", true, "", 0, 2},
        {"the same size, other bytes", patternBytes(23, 1), " copy-file other.bin " + std::string(kReplacementPath),
         true, "", 0, 2},
        {"shrunk from 23 to 5 bytes", patternBytes(23, 1), " cut-file " + std::string(kReplacementPath) + " 5", true,
         path + " changed in size: 5 bytes, was 23", 1, 2},
        {"grown from 23 to 40 bytes", patternBytes(23, 1), " cut-file " + std::string(kReplacementPath) + " 40", true,
         path + " changed in size: 40 bytes, was 23", 1, 2},
        {"a 5 MB replacement deleted", patternBytes(5u << 20, 2), " delete-file " + std::string(kReplacementPath),
         false, "sample.afs:1 given back: the archive's entry is read", 1, 0},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("hostile-changed");
        game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
        game.writeFile("kelmora/patches/sample.afs/crowd_1.bin", c.loaded);
        game.writeFile("other.bin", other23);
        game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
        const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs" + c.between + twoReadsOfEntryOne());
        ASSERT_TRUE(ranToTheEnd(run)) << run.errors;

        const std::string now = game.readFile("kelmora/patches/sample.afs/crowd_1.bin");
        const std::string expected = c.replacementWhole ? now : sampleEntries()[1];
        EXPECT_TRUE(sameBytes(game.readFile("first.bin"), expected));
        EXPECT_TRUE(sameBytes(game.readFile("second.bin"), expected));
        EXPECT_TRUE(sameBytes(game.readFile("out2.bin"), sampleEntries()[2]));

        const std::vector<std::string> log = logLines(game);
        const std::string file = game.pathOf("kelmora/patches/sample.afs/crowd_1.bin");
        std::string line = c.line;
        if (line.find(path) != std::string::npos) line.replace(line.find(path), path.size(), file);
        if (!line.empty()) {
            EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: " + line), c.lines) << line;
        }
        // Every read of a replaced entry names its file, served or not.
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: Load " + file), c.loads);
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: Cannot open"), 0u);
    }
}

} // namespace

namespace {

std::wstring wideOf(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string readWideFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

void writeWideFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string shortPathOf(const std::wstring& path) {
    wchar_t shortForm[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), shortForm, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(shortForm, shortForm + length);
}

// A game folder whose name the ANSI code page cannot hold (Cyrillic and an accented letter
// beside each other hold in no single-byte code page): the plug-in names it by its short
// form, finds its configuration, writes its log and patches the game's reads.
TEST(HostileFolders, AGameFolderNamedOutsideTheCodePageIsUsedByItsShortName) {
    GameFolder base("hostile-wide-game");
    const std::wstring root = wideOf(base.path()) + L"\\\u0418\u0433\u0440\u044b";
    const std::wstring game = root + L"\\PES 2010 \u00c9dition \u0141";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr));
    for (const wchar_t* folder : {L"\\img", L"\\kelmora", L"\\kelmora\\patches", L"\\kelmora\\patches\\sample.afs"})
        ASSERT_TRUE(CreateDirectoryW((game + folder).c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(wideOf(base.pathOf("standin.exe")).c_str(), (game + L"\\standin.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(wideOf(base.pathOf("kelmora.dll")).c_str(), (game + L"\\kelmora.dll").c_str(), FALSE));
    writeWideFile(game + L"\\img\\sample.afs", archiveOf(sampleEntries()));
    writeWideFile(game + L"\\kelmora\\patches\\sample.afs\\crowd_1.bin", sampleReplacement());
    writeWideFile(game + L"\\kelmora\\kelmora.xml", configuration(afsModule({"patches"})));
    const std::string shortGame = shortPathOf(game);
    ASSERT_FALSE(shortGame.empty());
    ASSERT_EQ(shortGame.find('?'), std::string::npos) << shortGame;

    // The game itself is loaded by its own means; the plug-in is handed to it by its short name.
    std::wstring commandLine = L"\"" + game + L"\\standin.exe\" --plugin " + wideOf(shortGame) +
                               L"\\kelmora.dll load-archive 3 img\\sample.afs read 3 1 out1.bin read 3 2 out2.bin";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               game.c_str(), &startup, &process)) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);

    const std::string log = withoutCarriageReturns(readWideFile(game + L"\\kelmora\\log.txt"));
    EXPECT_NE(log.find("Module(LoadAfsHook) is enable\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Init patch file " + shortGame + "\\kelmora\\patches\\sample.afs\\crowd_1.bin\n"),
              std::string::npos) << log;
    EXPECT_TRUE(sameBytes(readWideFile(game + L"\\out1.bin"), sampleReplacement()));
    EXPECT_TRUE(sameBytes(readWideFile(game + L"\\out2.bin"), sampleEntries()[2]));
}

} // namespace
