// kelmora\log.txt while the game runs: players open it in other programs, which must be able
// to read it, and nothing the game logs meanwhile may go missing.
#include "kelmora_version.h"
#include "support/afs_archive.h"
#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string banner = "kelmora " KELMORA_VERSION_TEXT " - the game changed in memory, its files untouched\r\n";

// What the log holds now, read as a viewer that lets the game go on writing reads it.
std::string logNow(const GameFolder& game) {
    const HANDLE file = CreateFileA(game.pathOf("kelmora/log.txt").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
}

bool waitFor(const std::function<bool()>& done) {
    for (int waited = 0; waited < 30000; waited += 20) {
        if (done()) return true;
        Sleep(20);
    }
    return false;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

} // namespace

// The game logs while cmd's type reads the log, and while a reader holds it letting others
// read but not write (as cmd's type under Wine and many simple viewers do): both read it, and
// the lines logged while the reader held it come after it lets go, in their order.
TEST(LogWhileTheGameRuns, OtherProgramsReadItAndNothingLoggedMeanwhileIsLost) {
    GameFolder game("log-readers");
    std::vector<std::string> entries;
    for (int i = 0; i < 16; ++i) entries.emplace_back(100 + i, static_cast<char>('a' + i));
    game.writeFile("img/sample.afs", testarchive::afsArchive(entries));
    game.writeFile("kelmora/patches/sample.afs/crowd_12.bin", std::string(500, 'c'));
    game.writeFile("kelmora/patches/sample.afs/voice_4.bin", std::string(70, 'v'));
    game.writeFile("kelmora/kelmora.xml",
                   "<KELMORA><Configuration><Debug><Log>1</Log></Debug><Modules>\n"
                   "<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>patches</PatchFolder></Module>\n"
                   "</Modules></Configuration></KELMORA>\n");

    GameFolder::Run run;
    std::thread playing([&] {
        run = game.run("load-archive 3 img\\sample.afs wait-file typed read 3 12 out12.bin wait-file released "
                       "read 3 4 out4.bin");
    });
    // Whatever fails below, the game is let go on to its end.
    struct LetGo {
        const GameFolder& game;
        std::thread& playing;
        ~LetGo() {
            game.writeFile("typed", "");
            game.writeFile("released", "");
            if (playing.joinable()) playing.join();
        }
    } letGo{game, playing};

    // The filing's last lines are in: nothing more is logged until the test lets the game read.
    ASSERT_TRUE(waitFor([&] {
        const std::string now = logNow(game);
        return now.find("crowd_12.bin\r\n") != std::string::npos && now.find("voice_4.bin\r\n") != std::string::npos;
    })) << logNow(game);
    const std::string before = logNow(game);
    EXPECT_EQ(before.rfind(banner, 0), 0u) << before;

    const GameFolder::Run typed = game.runWide(L"cmd /c type kelmora\\log.txt");
    EXPECT_EQ(typed.exitCode, 0) << typed.output << typed.errors;
    EXPECT_EQ(typed.output, before) << typed.errors;

    const HANDLE reader = CreateFileA(game.pathOf("kelmora/log.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    game.writeFile("typed", "");
    ASSERT_TRUE(waitFor([&] { return game.exists("out12.bin"); }));
    if (reader != INVALID_HANDLE_VALUE) {
        std::string held(65536, '\0');
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(reader, &held[0], static_cast<DWORD>(held.size()), &read, nullptr));
        held.resize(read);
        EXPECT_EQ(held, before) << "nothing is written while the reader keeps others from writing";
        CloseHandle(reader);
    }
    game.writeFile("released", "");
    playing.join();
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const std::string after = game.readFile("kelmora/log.txt");
    EXPECT_EQ(after.rfind(before, 0), 0u) << after;
    // Each read's lines whole, once each, the one held back before the one after.
    const std::string twelve = "AfsTrace: Load sample.afs:12\r\n";
    const std::string four = "AfsTrace: Load sample.afs:4\r\n";
    EXPECT_EQ(count(after, twelve), 2u) << after;
    EXPECT_EQ(count(after, four), 2u) << after;
    EXPECT_EQ(count(after, "crowd_12.bin\r\n"), 2u) << "its Init line and its AfsTrace line\n" << after;
    EXPECT_LT(after.find(twelve), after.find(four)) << after;
    EXPECT_EQ(count(after, "\r\n"), count(after, "\n")) << "every line ends in CR LF";
}
