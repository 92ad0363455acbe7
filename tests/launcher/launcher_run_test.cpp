// kelmora-run.exe starting the stand-in game: the plug-in is in the process before the
// game's own code runs, the game runs in its own folder with its arguments as written and
// its exit code comes back; every refusal is a message, a non-zero exit and no game left.
#include "launcher_game.h"

#include "tools/executable_check.h"
#include "tools/executable_file.h"
#include "patch/host.h"

#include "hostile/hostile_game.h"
#include "support/host_address_text.h"
#include "support/paths.h"
#include "support/refused_layouts.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using launchertest::LauncherGame;

std::string speedConfiguration() {
    return hostile::configuration("<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2.0\"/>");
}

TEST(LauncherRun, ThePluginIsInTheGameBeforeItsCodeRuns) {
    LauncherGame game("launch-speed");
    game.writeFile("kelmora/kelmora.xml", speedConfiguration());
    const GameFolder::Run run = game.launch("standin.exe --no-plugin plugin-arrival qpc");
    ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
    launchertest::expectScaledCounter(run.output);
    EXPECT_NE(game.readFile("kelmora/log.txt").find("Module(SpeedAdjust) is enable, ratio is 2.0"),
              std::string::npos);

    // Started by itself, the stand-in loads the plug-in after its code began, or not at all.
    EXPECT_EQ(launchertest::arrivalOf(game.run("plugin-arrival").output), "after-start");
    EXPECT_EQ(launchertest::arrivalOf(game.run("--no-plugin plugin-arrival").output), "absent");
    EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
}

TEST(LauncherRun, TheGameRunsInItsFolderWithItsArgumentsAsWritten) {
    LauncherGame game("launch-folder");
    // The game in a folder of its own, its name and an argument with blanks in them; the
    // launcher runs from the folder above with the plug-in named relative to it.
    const std::vector<std::string> entries = hostile::sampleEntries();
    game.writeFile("my game/img/sample.afs", hostile::archiveOf(entries));
    game.writeFile("my game/kelmora/kelmora.xml", speedConfiguration());
    game.writeFile("my game/standin.exe", launchertest::fileBytes(testpaths::standinExe()));
    const GameFolder::Run run = game.launch(
        "--dll .\\kelmora.dll \"my game\\standin.exe\" --no-plugin plugin-arrival "
        "load-archive 3 img\\sample.afs read 3 1 \"out one.bin\" qpc");
    ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
    launchertest::expectScaledCounter(run.output);  // the game found kelmora\kelmora.xml beside itself
    EXPECT_TRUE(hostile::sameBytes(game.readFile("my game/out one.bin"), entries[1]));
    EXPECT_FALSE(game.exists("out one.bin"));
}

TEST(LauncherRun, ReturnsTheGamesExitCode) {
    struct Case {
        const char* gameArguments;
        int exitCode;
    };
    const Case cases[] = {
        {"--no-plugin qpc", 0},
        {"--no-plugin no-such-command", 64},  // the stand-in's code for it
        {"--no-plugin read 3", 64},
    };
    LauncherGame game("launch-exit");
    // A module on: the launcher has nothing to say about the configuration either.
    game.writeFile("kelmora/kelmora.xml", speedConfiguration());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameArguments);
        const GameFolder::Run direct = game.run(c.gameArguments);
        ASSERT_EQ(direct.exitCode, c.exitCode);
        const GameFolder::Run run = game.launch(std::string("standin.exe ") + c.gameArguments);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_EQ(run.errors, direct.errors);  // the launcher itself added nothing
    }
}

TEST(LauncherRun, SaysWhenTheConfigurationSwitchesNothingOnAndStartsTheGameAllTheSame) {
    const std::string started = "; the game is started all the same\n";
    const struct {
        const char* name;
        const char* configuration;  // null: no kelmora.xml
        std::string warning;        // after "kelmora-run: <game>\kelmora\kelmora.xml"; empty: none
    } cases[] = {
        {"missing", nullptr,
         " is missing, so kelmora switches nothing on: double-click kelmora-check.bat (or run kelmora-check.exe "
         "--setup) to make it from kelmora\\samples, then set enable=\"1\" on the modules you want" + started},
        {"not well-formed", "<KELMORA><Configuration>",
         " cannot be read or is not well-formed, so kelmora switches nothing on: kelmora-check.exe says why" + started},
        {"every module off",
         "<KELMORA><Configuration><Debug><Log>1</Log></Debug><Modules>"
         "<Module name=\"SpeedAdjust\" enable=\"0\" ratio=\"2.0\"/><Module name=\"Speed\" enable=\"1\"/>"
         "</Modules></Configuration></KELMORA>",
         " switches no module on, so the game runs unchanged: set enable=\"1\" on the modules you want "
         "(kelmora-check.exe shows what each will do)" + started},
        {"a module on", "<KELMORA><Configuration><Modules><Module name=\"SpeedAdjust\" enable=\"1\" "
                        "ratio=\"2.0\"/></Modules></Configuration></KELMORA>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherGame game("launch-config");
        if (c.configuration) game.writeFile("kelmora/kelmora.xml", c.configuration);
        const GameFolder::Run run = game.launch("standin.exe --no-plugin plugin-arrival");
        ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
        const std::string expected =
            c.warning.empty() ? std::string() : "kelmora-run: " + game.pathOf("kelmora\\kelmora.xml") + c.warning;
        EXPECT_EQ(hostile::withoutCarriageReturns(run.errors), expected);
    }
}

// What a refused start leaves: its message, a non-zero exit, no game output, no game.
struct Refusal {
    std::string name;
    std::string arguments;
    std::string message;  // part of the launcher's standard error
};

void expectRefused(const LauncherGame& game, const Refusal& refusal) {
    SCOPED_TRACE(refusal.name);
    const GameFolder::Run run = game.launch(refusal.arguments);
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.errors.rfind("kelmora-run: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(refusal.message), std::string::npos) << run.errors;
    EXPECT_TRUE(rowsOf(run.output, "qpc").empty()) << "the game ran: " << run.output;
    EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());
}

TEST(LauncherRun, RefusesWhatCannotWorkAndLeavesNoGameBehind) {
    LauncherGame game("launch-refused");
    game.writeFile("notes.exe", "Notes about the game, not a program.\r\n");
    game.writeFile("notes.dll", "Not a library either.\r\n");
    game.writeFile("x64.exe", launchertest::sixtyFourBitImage());
    game.writeFile("dotnet.exe", launchertest::dotNetImage());
    game.writeFile("refused.exe", withMisalignedSection(launchertest::fileBytes(testpaths::standinExe())));
    game.writeFile("missing-import.dll", launchertest::dllWithMissingImport());
    game.writeFile("cut.dll", launchertest::truncatedDll());

    const Refusal refusals[] = {
        {"no such game", "absent.exe --no-plugin qpc", "cannot find the game's executable"},
        {"not a PE file", "notes.exe --no-plugin qpc", "is not a Windows program"},
        {"64-bit", "x64.exe --no-plugin qpc", "is a 64-bit program"},
        // Windows starts it through the .NET runtime, never at the entry where kelmora waits.
        {".NET", "dotnet.exe --no-plugin qpc",
         "is a .NET program: Windows starts it through the .NET runtime, where kelmora cannot be "
         "loaded before its code; name the game's executable"},
        {"a file Windows refuses to load", "refused.exe --no-plugin qpc",
         "refused.exe is not a PE32 image that Windows can load (section "},
        {"a DLL as the game", "kelmora.dll --no-plugin qpc", "is a DLL, not a program"},
        {"missing DLL", "--dll absent.dll standin.exe --no-plugin qpc", "cannot find the plug-in"},
        {"not a DLL", "--dll notes.dll standin.exe --no-plugin qpc", "is not a 32-bit Windows DLL"},
        {"a program as the DLL", "--dll standin.exe standin.exe --no-plugin qpc",
         "is not a 32-bit Windows DLL"},
        // These two start the game and must end it: Windows refuses them inside it.
        {"a DLL needing a missing DLL", "--dll missing-import.dll standin.exe --no-plugin qpc",
         "the game was ended before it ran"},
        {"a cut DLL", "--dll cut.dll standin.exe --no-plugin qpc", "the game was ended before it ran"},
        {"the launcher itself", "kelmora-run.exe --no-plugin qpc", "is the launcher itself"},
        {"the launcher by another path", ".\\KELMORA-RUN.EXE --no-plugin qpc", "is the launcher itself"},
        {"unknown option", "--loud standin.exe --no-plugin qpc", "unknown option --loud"},
        {"--dll without a path", "--dll", "--dll needs the path of the plug-in"},
    };
    for (const Refusal& refusal : refusals) expectRefused(game, refusal);

    game.removeFile("kelmora.dll");
    expectRefused(game, {"no kelmora.dll beside the launcher", "standin.exe --no-plugin qpc",
                         "cannot find the plug-in"});
}

TEST(LauncherRun, WithoutANameRefusesAFolderWithoutTheGame) {
    LauncherGame game("launch-none");
    game.removeFile("standin.exe");
    game.writeFile("notes.exe", "Notes about the game, not a program.\r\n");
    game.writeFile("x64.exe", launchertest::sixtyFourBitImage());
    // A copy of the launcher under another name is no game either; were it taken for one,
    // each launcher would start the other without end, so that is ruled out before any run.
    game.writeFile("start.exe", launchertest::fileBytes(testpaths::launcherExe()));
    // The game's code in a file that Windows refuses to load.
    game.writeFile("refused.exe", withMisalignedSection(launchertest::fileBytes(testpaths::standinExe())));
    ASSERT_TRUE(findGameExecutables(game.path()).empty());
    expectRefused(game, {"no game at all", "",
                         "holds the game's code (found: kelmora-run.exe, notes.exe, refused.exe, start.exe, "
                         "x64.exe); name the game's executable: kelmora-run.exe GAME.exe"});
}

TEST(LauncherRun, WithoutANameStartsTheOneExecutableThatHoldsTheGamesCode) {
    LauncherGame game("launch-find");
    game.writeFile("kelmora/kelmora.xml", speedConfiguration());
    game.writeFile("notes.exe", "Notes about the game, not a program.\r\n");
    // Found by its code, not by its name.
    game.writeFile("pes2010.exe", launchertest::fileBytes(testpaths::standinExe()));
    game.removeFile("standin.exe");
    const GameFolder::Run run = game.launch("");
    ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::vector<std::string> log = hostile::logLines(game);
    EXPECT_TRUE(hostile::hasLine(log, "Module(SpeedAdjust) is enable, ratio is 2.0"));
    EXPECT_TRUE(launchertest::processesRunningFrom(game.path()).empty());

    // A second copy: the launcher names both and starts neither.
    game.writeFile("standin.exe", launchertest::fileBytes(testpaths::standinExe()));
    game.removeFile("kelmora/log.txt");
    expectRefused(game, {"two games", "",
                         "2 executables in " + game.path() + " hold the game's code: \"pes2010.exe\", "
                         "\"standin.exe\"; name the one to start: kelmora-run.exe \"pes2010.exe\""});
    EXPECT_FALSE(game.exists("kelmora/log.txt"));
}

// The command that the launcher suggests, typed as shown, starts the game it names: a name
// with blanks (a copy made by Windows) is quoted, else its words would be the arguments.
TEST(LauncherRun, TheCommandItSuggestsStartsTheGameItNamesWhenTypedAsShown) {
    LauncherGame game("launch-suggest");
    game.writeFile("kelmora/kelmora.xml", speedConfiguration());
    game.removeFile("standin.exe");
    for (const char* name : {"pes2010.exe", "pes2010 - Copy.exe"})
        game.writeFile(name, launchertest::fileBytes(testpaths::standinExe()));
    const GameFolder::Run refused = game.launch("");
    EXPECT_EQ(refused.exitCode, 1);
    const std::vector<std::string> errors = linesOf(refused.errors);
    ASSERT_EQ(errors.size(), 1u) << refused.errors;
    const std::string suggestion = "name the one to start: kelmora-run.exe ";
    const std::size_t at = errors[0].find(suggestion);
    ASSERT_NE(at, std::string::npos) << errors[0];
    const std::string typed = errors[0].substr(at + suggestion.size());
    EXPECT_EQ(typed, "\"pes2010 - Copy.exe\"");

    const GameFolder::Run run = game.launch(typed + " --no-plugin plugin-arrival qpc");
    ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
    launchertest::expectScaledCounter(run.output);
}

TEST(LauncherRun, AnotherBuildIsReportedAsTheCheckerReportsItAndStillStarted) {
    LauncherGame game("launch-other");
    unsigned site = 0;
    game.writeFile("other.exe", launchertest::anotherBuild(site));
    game.writeFile("kelmora/kelmora.xml",
                   hostile::configuration(hostile::afsModule({"patches"}) +
                                          "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2.0\"/>"));
    const std::string address = hostAddressText(site);

    const GameFolder::Run run = game.launch("other.exe --no-plugin plugin-arrival qpc");
    ASSERT_TRUE(hostile::ranToTheEnd(run)) << run.errors;
    const std::vector<std::string> errors = linesOf(run.errors);
    ASSERT_EQ(errors.size(), 3u) << run.errors;
    EXPECT_EQ(errors[0], "kelmora-run: " + game.pathOf("other.exe") +
                             " is not the build kelmora is made for; the game is started all the "
                             "same, and kelmora patches only the modules whose code it finds:");
    EXPECT_EQ(errors[1].rfind("  AFSPatch: ", 0), 0u) << errors[1];
    EXPECT_NE(errors[1].find(address), std::string::npos) << errors[1];
    EXPECT_EQ(errors[2], "  ExhibitionCategorySelector: the game's code is the build kelmora is made for");
    // The plug-in, loaded all the same, refuses the module itself; the others still work.
    const std::vector<std::string> log = hostile::logLines(game);
    const std::string refusal = "Module(LoadAfsHook) is enable, but AFSPatch patches nothing: ";
    ASSERT_EQ(hostile::countLinesStartingWith(log, refusal), 1u);
    for (const std::string& line : log) {
        if (line.rfind(refusal, 0) == 0) {
            EXPECT_NE(line.find(address), std::string::npos) << line;
        }
    }
    EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");
    launchertest::expectScaledCounter(run.output);
}

// Another program's jump at a place of the exhibition module whose code kelmora does not
// know in full: the launcher's verdict and the plug-in both refuse the module.
TEST(LauncherRun, AForeignJumpAtAPlaceNotKnownInFullIsReportedAndRefused) {
    const std::uint32_t places[] = {HOST_LEAGUE_LIST_SITE, HOST_NATION_LIST_SITE, HOST_MODE_SITE,
                                    HOST_EXHIBITION_NOP_RANGE};
    LauncherGame game("launch-foreign-jump");
    game.writeFile("kelmora/kelmora.xml",
                   hostile::configuration("<Module name=\"ExhibitionCategorySelector\" enable=\"1\" file=\"exhibition.xml\"/>"));
    for (const std::uint32_t place : places) {
        const std::string address = hostAddressText(place);
        SCOPED_TRACE(address);
        std::string image = launchertest::fileBytes(testpaths::standinExe());
        ExecutableFile file(testpaths::standinExe());
        ASSERT_TRUE(file.open()) << file.problem();
        std::uint64_t offset = 0;
        ASSERT_TRUE(file.fileOffsetOf(place, &offset));
        image.replace(static_cast<std::size_t>(offset), 5, "\xE9\x11\x22\x33\x44");
        game.writeFile("hooked.exe", image);

        const GameFolder::Run run = game.launch("hooked.exe --no-plugin dump " + address + " 5");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<std::string> errors = linesOf(run.errors);
        ASSERT_EQ(errors.size(), 3u) << run.errors;
        EXPECT_EQ(errors[1], "  AFSPatch: the game's code is the build kelmora is made for");
        EXPECT_EQ(errors[2].rfind("  ExhibitionCategorySelector: the game's code at " + address +
                                      " is E9 11 22 33 44, a jump or call to ",
                                  0),
                  0u)
            << errors[2];
        EXPECT_NE(errors[2].find("(another program has already patched this place); kelmora will patch nothing"),
                  std::string::npos)
            << errors[2];
        const std::vector<std::string> log = hostile::logLines(game);
        const std::string refusal = std::string("Module(ExhibitionCategorySelector) is enable, but "
                                                "ExhibitionCategorySelector patches nothing: the game's code at ") +
                                    address + " is E9 11 22 33 44, a jump or call to ";
        EXPECT_EQ(hostile::countLinesStartingWith(log, refusal), 1u) << run.errors;
        // The other program's jump is still there.
        EXPECT_EQ(rowsOf(run.output, "dump"), (std::vector<std::vector<std::string>>{{"e911223344"}}))
            << run.output;
    }
}

TEST(LauncherRun, TheCheckForGamesLeftBehindSeesASuspendedGame) {
    LauncherGame game("launch-left");
    std::string commandLine = "\"" + game.pathOf("standin.exe") + "\" --no-plugin qpc";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, game.path().c_str(), &startup, &process));
    const std::vector<std::string> running = launchertest::processesRunningFrom(game.path());
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0], game.pathOf("standin.exe"));
}

} // namespace
