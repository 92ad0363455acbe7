// kelmora loaded through the launcher, with every module on, into real 32-bit programs that
// are not the game: the system's own console programs and a program of ours whose image holds
// zero-filled data over the game's whole address range. No module writes anything: each
// program's output, exit code and files are as without kelmora, and the log says for every
// module that this program is not the game.
#include "launcher_game.h"

#include "support/kelmora_xml.h"
#include "support/paths.h"
#include "support/scaled_counter.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using launchertest::LauncherGame;

std::string systemProgram(const char* name) {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

struct Program {
    const char* name;       // the file in the game folder
    std::string source;     // where it is copied from
    const char* arguments;
};

// Every file below the folder and its bytes, but the log.
std::map<std::string, std::string> filesOf(const GameFolder& folder) {
    std::map<std::string, std::string> files;
    const std::filesystem::path root(folder.path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (relative == "kelmora\\log.txt") continue;
        files[relative] = folder.readFile(relative);
    }
    return files;
}

// A game folder holding the program, its input files and kelmora's configuration and data.
void prepare(LauncherGame& folder, const Program& program) {
    folder.writeFile(program.name, launchertest::fileBytes(program.source));
    folder.writeFile("kelmora/kelmora.xml", testconfig::everyModuleOn());
    folder.writeFile("kelmora/music.xml", "<KELMORA><MusicSelector><Music name=\"Song\"/></MusicSelector></KELMORA>");
    folder.writeFile("kelmora/stadium.xml",
                     "<KELMORA><StadiumSelector><Stadium name=\"Ground\"/></StadiumSelector></KELMORA>");
    folder.writeFile("kelmora/exhibition.xml", "<KELMORA><ExhibitionCategorySelector/></KELMORA>");
    folder.makeFolder("kelmora/patches");
    folder.writeFile("words.txt", "alpha\r\nbeta\r\ngamma\r\n");
    folder.writeFile("other.txt", "alpha\r\ndelta\r\n");
}

TEST(NotTheGame, EveryModuleSaysSoAndTheProgramRunsAsWithoutKelmora) {
    const Program programs[] = {
        {"hostname.exe", systemProgram("hostname.exe"), ""},
        {"find.exe", systemProgram("find.exe"), "alpha words.txt"},
        {"findstr.exe", systemProgram("findstr.exe"), "beta words.txt"},
        {"fc.exe", systemProgram("fc.exe"), "words.txt other.txt"},
        {"attrib.exe", systemProgram("attrib.exe"), "+r other.txt"},
        {"xcopy.exe", systemProgram("xcopy.exe"), "words.txt copied\\ /I"},
        {"cmd.exe", systemProgram("cmd.exe"), "/c \"echo kelmora> echo.txt & exit 3\""},
        {"blank-game-range.exe", testpaths::buildDir() + "\\blank-game-range.exe", ""},
    };
    const char* const notTheGame[] = {"MusicSelector", "StadiumSelector", "LoadAfsHook", "SpeedAdjust",
                                      "ExhibitionCategorySelector"};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        LauncherGame plain("not-the-game-plain");
        prepare(plain, program);
        const GameFolder::Run alone = plain.runProgram(program.name, program.arguments);
        ASSERT_FALSE(alone.timedOut);

        LauncherGame loaded("not-the-game");
        prepare(loaded, program);
        const GameFolder::Run run = loaded.launch(std::string(program.name) + " " + program.arguments);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, alone.exitCode) << run.errors;
        EXPECT_EQ(run.output, alone.output);
        EXPECT_EQ(filesOf(loaded), filesOf(plain));

        const std::string log = loaded.readFile("kelmora/log.txt");
        for (const char* module : notTheGame) {
            const std::string line = std::string("Module(") + module + ") is enable, but ";
            const std::size_t at = log.find(line);
            ASSERT_NE(at, std::string::npos) << module << "\n" << log;
            const std::string rest = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(rest.find("patches nothing: this program is not the game ("), std::string::npos) << rest;
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line for " << module;
        }
        if (std::string(program.name) == "blank-game-range.exe") {
            EXPECT_EQ(run.output.rfind("non-zero bytes: 0 ", 0), 0u) << run.output;
        }
    }
}

// A program that is not the game and reads the counter through its import table, as a front
// end or a tool does: started by the launcher, or loading the plug-in itself. The speed module
// says in one line that this is not the game and leaves the program's clock alone; the
// launcher's warning and the checker list it.
TEST(NotTheGame, TheSpeedModuleLeavesTheClockOfAProgramThatIsNotTheGame) {
    const struct {
        const char* how;
        bool throughTheLauncher;
    } cases[] = {{"started by the launcher", true}, {"loading the plug-in itself", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        LauncherGame game("not-the-game-clock");
        game.writeFile("counter-reader.exe", launchertest::fileBytes(testpaths::buildDir() + "\\counter-reader.exe"));
        game.writeFile("kelmora/kelmora.xml", testconfig::kelmoraXml(testconfig::speedModule("2")));
        const GameFolder::Run run =
            c.throughTheLauncher ? game.launch("counter-reader.exe") : game.runProgram("counter-reader.exe", "kelmora.dll");
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        expectCounterScaledBy(run.output, 1.0f);

        const std::string log = game.readFile("kelmora/log.txt");
        EXPECT_EQ(log.find("Module(SpeedAdjust) is enable, ratio is"), std::string::npos) << log;
        const std::string refusal =
            "Module(SpeedAdjust) is enable, but SpeedAdjust patches nothing: this program is not the game (";
        const std::size_t at = log.find(refusal);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(refusal, at + 1), std::string::npos) << "one line: " << log;

        if (!c.throughTheLauncher) continue;
        bool listed = false;
        for (const std::string& line : linesOf(run.errors))
            listed = listed || (line.rfind("  SpeedAdjust: ", 0) == 0 &&
                                line.find("kelmora will patch nothing of this module") != std::string::npos);
        EXPECT_TRUE(listed) << run.errors;
        std::filesystem::copy_file(testpaths::checkerExe(), game.pathOf("kelmora-check.exe"));
        const GameFolder::Run checked = game.runProgram("kelmora-check.exe", "--exe counter-reader.exe");
        bool problem = false;
        for (const std::string& line : linesOf(checked.output))
            problem = problem || (line.find("SpeedAdjust: ") != std::string::npos &&
                                  line.find("kelmora will patch nothing of this module") != std::string::npos);
        EXPECT_TRUE(problem) << checked.output;
    }
}

} // namespace
