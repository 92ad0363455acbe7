// How kelmora-run.exe starts a game as players start it: a game whose own DLLs and TLS
// callback start on its main thread as in a direct start, a game folder named outside the
// ANSI code page, a game that Windows cannot start, a front end in the game's place, the
// warnings about another build for the modules that kelmora.xml switches on only, and the
// game's name as Windows habit writes it.
#include "launcher_game.h"

#include "hostile/hostile_game.h"
#include "support/host_address_text.h"
#include "support/paths.h"
#include "support/text_lines.h"
#include "support/wide_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using launchertest::LauncherGame;
using Rows = std::vector<std::vector<std::string>>;

std::string speedConfiguration() {
    return hostile::configuration("<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2.0\"/>");
}

// A module on, so that the launcher has nothing to say of kelmora.xml; its ratio of 1 changes
// nothing in any program (so nothing is said of the thread probe, which is not the game),
// and the log is off.
const char kModuleOnWithoutEffect[] =
    "<KELMORA><Configuration><Modules><Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"1\"/>"
    "</Modules></Configuration></KELMORA>";

// The thread probe's start as a direct start shows it, with kelmora in before main or not.
Rows probeStart(bool kelmoraBeforeMain) {
    const std::string atMain = kelmoraBeforeMain ? "kelmora" : "no-kelmora";
    return {{"dll-attach", "main", "no-kelmora"},
            {"tls-attach", "main", "no-kelmora"},
            {"static-init", "main", atMain},
            {"main", "main", atMain},
            {"thread-attaches", "0"}};
}

TEST(LauncherStart, TheGamesDllsAndTlsStartOnItsMainThreadAndKelmoraBeforeMain) {
    LauncherGame game("launch-threads");
    game.addThreadProbe();
    const GameFolder::Run direct = game.runProgram("thread-probe.exe", "");
    ASSERT_EQ(direct.exitCode, 0) << direct.errors;
    ASSERT_EQ(launchertest::probeRows(direct.output), probeStart(false)) << direct.output;

    // The same threads as the direct start; kelmora is in once the DLLs have started and
    // before the program's own code runs.
    const GameFolder::Run run = game.launch("thread-probe.exe");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(launchertest::probeRows(run.output), probeStart(true)) << run.output;
    EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
}

// A folder below the game folder named outside the ANSI code page, holding a game folder of
// its own with the stand-in, the thread probe, the plug-in and the launcher.
std::wstring makeWideGameFolder(const LauncherGame& game) {
    const std::wstring top = widefiles::fromUtf8(game.path() + "\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B");  // "Игры"
    const std::wstring folder = top + L"\\PES 2010";
    for (const std::wstring& made : {top, folder, folder + L"\\kelmora"})
        if (!CreateDirectoryW(made.c_str(), nullptr)) return std::wstring();
    for (const char* program : {"standin.exe", "kelmora.dll", "kelmora-run.exe", "thread-probe.exe",
                                "thread-probe-dll.dll"})
        if (!CopyFileW(widefiles::fromUtf8(game.pathOf(program)).c_str(),
                       (folder + L"\\" + widefiles::fromUtf8(program)).c_str(), FALSE))
            return std::wstring();
    return widefiles::write(folder + L"\\kelmora\\kelmora.xml", speedConfiguration()) ? folder : std::wstring();
}

TEST(LauncherStart, AGameFolderNamedOutsideTheCodePageStartsAsAnyOther) {
    LauncherGame game("launch-wide");
    game.addThreadProbe();
    const std::wstring folder = makeWideGameFolder(game);
    ASSERT_FALSE(folder.empty());
    const std::wstring launcher = L"\"" + folder + L"\\kelmora-run.exe\"";
    const std::wstring logPath = folder + L"\\kelmora\\log.txt";
    const std::string speedLine = "Module(SpeedAdjust) is enable, ratio is 2.0";

    struct Case {
        const char* name;
        std::wstring arguments;
        std::wstring currentDirectory;  // empty: the game folder
    };
    const Case cases[] = {
        {"named, from its folder (a drag, a command prompt)", L" standin.exe --no-plugin plugin-arrival qpc", L""},
        // A shortcut's "Start in" folder without the game in it: the game is found beside the launcher.
        {"named, from another folder (a shortcut)", L" standin.exe --no-plugin plugin-arrival qpc",
         folder + L"\\kelmora"},
        {"by its full name", L" \"" + folder + L"\\standin.exe\" --no-plugin plugin-arrival qpc", widefiles::fromUtf8(game.path())},
        {"without a name (a double click)", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(logPath.c_str());
        const GameFolder::Run run =
            game.runWide(launcher + c.arguments, c.currentDirectory.empty() ? folder : c.currentDirectory);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        if (!c.arguments.empty()) {
            EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
            launchertest::expectScaledCounter(run.output);
        }
        EXPECT_TRUE(hostile::hasLine(linesOf(hostile::withoutCarriageReturns(widefiles::read(logPath))), speedLine))
            << widefiles::read(logPath);
    }

    // Arguments outside the code page reach the game as they were written.
    const std::string lukasz = "\xC5\x81ukasz", igra = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0";  // "Łukasz", "Игра"
    const GameFolder::Run echoed =
        game.runWide(launcher + L" thread-probe.exe echo " + widefiles::fromUtf8(lukasz) + L" \"" + widefiles::fromUtf8(igra) + L" x\"", folder);
    ASSERT_FALSE(echoed.timedOut);
    EXPECT_EQ(echoed.exitCode, 0) << echoed.errors;
    const Rows expected = {{"argument", lukasz}, {"argument", igra + " x"}};
    EXPECT_EQ(launchertest::probeRows(echoed.output), expected) << echoed.output;
    EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
}

TEST(LauncherStart, AGameThatDiesWhileStartingIsReportedWithItsStatus) {
    LauncherGame game("launch-dies");
    game.addThreadProbe();
    game.writeFile("kelmora/kelmora.xml", kModuleOnWithoutEffect);
    game.writeFile("no-dll.exe", launchertest::threadProbeWithMissingDll());
    struct Case {
        const char* name;
        const char* game;
        const char* refusalFile;  // written beside the game first; nullptr: none
        std::string status;
    };
    const Case cases[] = {
        {"a DLL the game imports is missing", "no-dll.exe", nullptr,
         "status 0xC0000135 (a DLL that the game needs was not found)"},
        {"a DLL of the game refuses to start", "thread-probe.exe", "probe-dll-refuses",
         "status 0xC0000142 (a DLL of the game failed to start)"},
        {"a DLL of the game faults while it starts", "thread-probe.exe", "probe-dll-crashes",
         "status 0xC0000005 (an access violation: the game's file or one of its DLLs may be damaged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refusalFile) game.writeFile(c.refusalFile, "");
        const GameFolder::Run run = game.launch(c.game);
        if (c.refusalFile) game.removeFile(c.refusalFile);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(linesOf(run.errors),
                  std::vector<std::string>{"kelmora-run: " + game.pathOf(c.game) +
                                           " did not start: it ended while Windows was starting it, before any of "
                                           "its own code ran: " + c.status});
        EXPECT_TRUE(launchertest::probeRows(run.output).empty()) << run.output;
        EXPECT_FALSE(game.exists("kelmora/log.txt"));
        EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
    }
}

// A packed or protected program may rewrite its own entry point from a TLS callback, before
// the stub there could run, and a DLL may write over it while it loads: the launcher sees the
// jump it planted gone and ends the game, which then ran without kelmora for at most one look
// of the launcher, or put back bytes that are no longer the entry's.
TEST(LauncherStart, AGameWhoseEntryPointIsRewrittenIsEnded) {
    LauncherGame game("launch-rewrites");
    game.addThreadProbe();
    game.writeFile("kelmora/kelmora.xml", kModuleOnWithoutEffect);
    struct Case {
        const char* name;
        const char* marker;
        const char* commandLine;
        const char* message;  // after the game's path
    };
    const Case cases[] = {
        {"by its own TLS callback", "probe-rewrites-entry", "thread-probe.exe sleep 20000",
         " ran without kelmora: the game rewrote its entry point before kelmora could load; kelmora is not in it "
         "(the launcher ended it; a packed or protected executable does that, and needs a loader of its own)"},
        {"by the DLL loaded as the plug-in", "probe-dll-rewrites-entry",
         "--dll thread-probe-dll.dll standin.exe --no-plugin qpc",
         ": the game's entry point was rewritten by something other than the launcher before the game ran (a "
         "packed or protected executable does that), so kelmora could not be loaded on its main thread; the game "
         "was ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.writeFile(c.marker, "");
        const GameFolder::Run run = game.launch(c.commandLine);
        game.removeFile(c.marker);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<std::string> errors = linesOf(run.errors);
        ASSERT_EQ(errors.size(), 1u) << run.errors;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_TRUE(rowsOf(run.output, "qpc").empty()) << run.output;
        EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
    }
    // Started directly, the program that rewrites its entry runs as always.
    game.writeFile("probe-rewrites-entry", "");
    const GameFolder::Run direct = game.runProgram("thread-probe.exe", "");
    EXPECT_EQ(direct.exitCode, 0) << direct.errors;
    EXPECT_EQ(launchertest::probeRows(direct.output), probeStart(false));
}

// A program that rewrites its entry point from its TLS callback and ends before the launcher
// looks again ran its main without kelmora: that is what the launcher says, not that Windows
// ended it while starting it, and it does not exit with the program's 0.
TEST(LauncherStart, AGameThatRewritesItsEntryAndEndsAtOnceIsSaidToHaveRunWithoutKelmora) {
    LauncherGame game("launch-rewrites-ends");
    game.addThreadProbe();
    game.writeFile("kelmora/kelmora.xml", kModuleOnWithoutEffect);
    game.writeFile("probe-rewrites-entry", "");
    const GameFolder::Run run = game.launch("thread-probe.exe");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    // On a loaded machine the launcher's next look may still come first and end the program:
    // then it says so; either way it names the rewrite, never a failed start.
    const std::string said = "kelmora-run: " + game.pathOf("thread-probe.exe") +
                             " ran without kelmora: the game rewrote its entry point before kelmora could load; "
                             "kelmora is not in it (";
    const std::string reason = "; a packed or protected executable does that, and needs a loader of its own)";
    const std::vector<std::string> endedByItself{said + "the game ended with exit code 0" + reason};
    const std::vector<std::string> endedByTheLauncher{said + "the launcher ended it" + reason};
    EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
    const std::vector<std::string> errors = linesOf(run.errors);
    if (errors == endedByTheLauncher) return;
    EXPECT_EQ(errors, endedByItself);
    EXPECT_EQ(launchertest::probeRows(run.output), probeStart(false)) << "its main ran, without kelmora";
}

// A debugger that follows the launcher's child sets its breakpoint at the game's entry point,
// over the launcher's jump: the launcher says that a debugger holds the game and waits; the
// jump runs once the debugger lets the game go on, and kelmora is in the game before its code.
// A breakpoint that the debugger keeps there is replaced by the entry's own bytes, which the
// game then runs (the debugger's record of the byte is the jump's, which never runs again).
TEST(LauncherStart, AGameHeldByADebuggerAtItsEntryRunsWithKelmora) {
    LauncherGame game("launch-debugged");
    std::filesystem::copy_file(testpaths::buildDir() + "\\follow-debugger.exe", game.pathOf("follow-debugger.exe"));
    game.writeFile("kelmora/kelmora.xml", speedConfiguration());
    struct Case {
        const char* name;
        const char* option;
        Rows debugger;
    };
    const Case cases[] = {
        {"a breakpoint removed once hit", "", Rows{{"set", "E9"}, {"hit", "E9"}}},
        {"a breakpoint kept", "--keep ", Rows{{"set", "E9"}, {"hit", "E9"}, {"kept", "E9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GameFolder::Run run = game.runProgram(
            "follow-debugger.exe", std::string(c.option) + "kelmora-run.exe standin.exe --no-plugin plugin-arrival qpc");
        ASSERT_FALSE(run.timedOut);
        // The debugger found the launcher's jump at the entry, stopped there and let it go on.
        EXPECT_EQ(rowsOf(run.output, "debugger"), c.debugger) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
        launchertest::expectScaledCounter(run.output);
        EXPECT_EQ(linesOf(run.errors),
                  std::vector<std::string>{"kelmora-run: a debugger holds " + game.pathOf("standin.exe") +
                                           ": it set a breakpoint at the game's entry point, where the launcher's "
                                           "jump to kelmora's loader stands; kelmora was loaded when the debugger "
                                           "let the game go on, and the game runs with it"});
        EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
    }
}

// Waits until nothing runs from the folder any more (a front end's game ends on its own).
bool waitUntilNothingRuns(const std::string& folder) {
    for (int i = 0; i < 200; ++i) {
        if (launchertest::processesRunningFrom(folder).empty()) return true;
        Sleep(50);
    }
    return false;
}

// A launcher that ends while the plug-in's start-up still runs in the game (closed, or
// ended from the task manager) leaves no game behind: the stub ends it.
TEST(LauncherStart, ALauncherEndedHalfWayLeavesNoGameBehind) {
    LauncherGame game("launch-ended");
    game.addThreadProbe();
    game.writeFile("probe-dll-sleeps", "");
    // The probe's DLL as the plug-in: its start-up takes three seconds.
    std::string commandLine = "\"" + game.pathOf("kelmora-run.exe") +
                              "\" --dll thread-probe-dll.dll standin.exe --no-plugin qpc";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION launcher{};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               game.path().c_str(), &startup, &launcher));
    // Once the game is there, the launcher is ended.
    bool gameStarted = false;
    for (int i = 0; i < 100 && !gameStarted; ++i, Sleep(20))
        for (const std::string& path : launchertest::processesRunningFrom(game.path()))
            gameStarted = gameStarted || path == game.pathOf("standin.exe");
    TerminateProcess(launcher.hProcess, 9);
    WaitForSingleObject(launcher.hProcess, INFINITE);
    CloseHandle(launcher.hThread);
    CloseHandle(launcher.hProcess);
    ASSERT_TRUE(gameStarted);
    EXPECT_TRUE(waitUntilNothingRuns(game.path())) << "the game was left behind";
}

TEST(LauncherStart, AProgramThatOnlyStartsAnotherIsNamedAsAFrontEnd) {
    LauncherGame game("launch-front");
    game.addThreadProbe();
    game.writeFile("kelmora/kelmora.xml", kModuleOnWithoutEffect);
    const GameFolder::Run run = game.launch("thread-probe.exe front-end");
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(waitUntilNothingRuns(game.path()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(linesOf(run.errors),
              std::vector<std::string>{"kelmora-run: " + game.pathOf("thread-probe.exe") +
                                       " ended soon after starting another program, and its code is not the game's: "
                                       "it may be a front end that starts the game, and kelmora was loaded into it, "
                                       "not into the game; name the game's own executable: kelmora-run.exe "
                                       "\"standin.exe\""});
    // A program that ends at once without starting another, and the game itself, are not.
    for (const char* arguments : {"thread-probe.exe sleep 0", "standin.exe --no-plugin qpc"}) {
        SCOPED_TRACE(arguments);
        const GameFolder::Run plain = game.launch(arguments);
        EXPECT_EQ(plain.exitCode, 0) << plain.errors;
        EXPECT_EQ(plain.errors, "");
    }

    // Without the game beside it, the message cannot name it.
    game.removeFile("standin.exe");
    const GameFolder::Run alone = game.launch("thread-probe.exe front-end");
    EXPECT_TRUE(waitUntilNothingRuns(game.path()));
    EXPECT_EQ(alone.exitCode, 1);
    ASSERT_EQ(linesOf(alone.errors).size(), 1u) << alone.errors;
    EXPECT_NE(alone.errors.find("name the game's own executable: kelmora-run.exe GAME.exe"), std::string::npos);
}

TEST(LauncherStart, WarnsAboutAnotherBuildOnlyForTheModulesThatKelmoraXmlSwitchesOn) {
    LauncherGame game("launch-switched");
    std::filesystem::copy_file(testpaths::checkerExe(), game.pathOf("kelmora-check.exe"));
    unsigned site = 0;
    game.writeFile("other.exe", launchertest::anotherBuild(site));
    const std::string address = hostAddressText(site);
    struct Case {
        const char* name;
        std::string modules;
        bool warned;
    };
    const Case cases[] = {
        {"AFSPatch off", "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2.0\"/>", false},
        {"AFSPatch on in a later entry", "<Module name=\"AFSPatch\" enable=\"0\"/><Module name=\"AFSPatch\" enable=\"1\"/>",
         true},
        {"no kelmora.xml", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.modules.empty())
            game.removeFile("kelmora/kelmora.xml");
        else
            game.writeFile("kelmora/kelmora.xml", hostile::configuration(c.modules));
        const GameFolder::Run run = game.launch("other.exe --no-plugin plugin-arrival");
        ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
        EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
        const GameFolder::Run checked = game.runProgram("kelmora-check.exe", "--exe other.exe");
        const std::vector<std::string> checkerLines = linesOf(checked.output);
        if (!c.warned) {
            // Without kelmora.xml the launcher says so instead, and nothing of another build.
            EXPECT_EQ(run.errors, c.modules.empty()
                                      ? "kelmora-run: " + game.pathOf("kelmora\\kelmora.xml") +
                                            " is missing, so kelmora switches nothing on: double-click "
                                            "kelmora-check.bat (or run kelmora-check.exe --setup) to make it from "
                                            "kelmora\\samples, then set enable=\"1\" on the modules you want; the "
                                            "game is started all the same\r\n"
                                      : std::string());
            // The checker too counts the module as off.
            bool off = false;
            for (const std::string& line : checkerLines)
                off = off || (line.find("AFSPatch: ") != std::string::npos &&
                              line.find("(the module is off)") != std::string::npos &&
                              line.rfind("problem:", 0) != 0);
            EXPECT_TRUE(off) << checked.output;
            continue;
        }
        const std::vector<std::string> errors = linesOf(run.errors);
        ASSERT_EQ(errors.size(), 3u) << run.errors;
        EXPECT_EQ(errors[0].rfind("kelmora-run: " + game.pathOf("other.exe") + " is not the build", 0), 0u);
        EXPECT_NE(errors[1].find(address), std::string::npos) << errors[1];
        // Each module's line is the checker's line for it, word for word.
        for (std::size_t i = 1; i < errors.size(); ++i) {
            ASSERT_EQ(errors[i].rfind("  ", 0), 0u);
            bool same = false;
            for (const std::string& line : checkerLines)
                same = same || (line.size() >= errors[i].size() - 2 &&
                                line.compare(line.size() - (errors[i].size() - 2), std::string::npos,
                                             errors[i], 2) == 0);
            EXPECT_TRUE(same) << errors[i] << "\n" << checked.output;
        }
    }
}

TEST(LauncherStart, TakesTheGamesNameAsWindowsHabitWritesIt) {
    LauncherGame game("launch-names");
    game.writeFile("kelmora/kelmora.xml", speedConfiguration());
    game.writeFile("pes2010.exe", launchertest::fileBytes(testpaths::standinExe()));
    const char* const commandLines[] = {
        "pes2010 --no-plugin plugin-arrival qpc",             // .exe added, as Windows does
        "PES2010 --no-plugin plugin-arrival qpc",
        "-- pes2010.exe --no-plugin plugin-arrival qpc",      // "--" ends the launcher's options
        "--dll kelmora.dll -- pes2010 --no-plugin plugin-arrival qpc",
    };
    for (const char* commandLine : commandLines) {
        SCOPED_TRACE(commandLine);
        const GameFolder::Run run = game.launch(commandLine);
        ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
        launchertest::expectScaledCounter(run.output);
    }
    // A name that is not there is reported as Windows would look for it.
    const GameFolder::Run missing = game.launch("pes2011 --no-plugin qpc");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(linesOf(missing.errors),
              std::vector<std::string>{"kelmora-run: cannot find the game's executable " + game.pathOf("pes2011.exe")});
}

} // namespace
