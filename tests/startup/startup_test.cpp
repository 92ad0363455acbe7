// Start-up for real: the stand-in game loads the plug-in in a temporary game folder, and
// the console output and kelmora\log.txt are checked byte for byte.
#include "kelmora_version.h"
#include "support/game_folder.h"
#include "support/paths.h"
#include "support/scaled_counter.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string banner = "kelmora " KELMORA_VERSION_TEXT " - the game changed in memory, its files untouched\n";

// Both streams are text streams: each line end reaches the file as CR LF.
std::string asWritten(const std::string& lines) {
    std::string text;
    for (char c : lines) {
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

// What console-text gives for these lines on a console of 80 columns: a line continues
// on the next row after 80 characters; one that fills its last row leaves an empty row;
// each row loses its trailing blanks, as console-text cuts them.
std::string onConsole(const std::string& lines) {
    const std::size_t columns = 80;
    std::string rows = "columns " + std::to_string(columns) + "\n";
    std::size_t start = 0;
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = lines.substr(start, end - start);
        for (std::size_t row = 0; row <= line.size(); row += columns) {
            std::string shown = line.substr(row, columns);
            shown.erase(shown.find_last_not_of(' ') + 1);
            rows += shown + "\n";
        }
    }
    return rows;
}

std::string configuration(const std::string& console, const std::string& log,
                          const std::string& modules = "") {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
           "<KELMORA>\n"
           "  <Configuration>\n"
           "    <Debug>\n"
           "      <Console>" + console + "</Console>\n"
           "      <Log>" + log + "</Log>\n"
           "    </Debug>\n"
           "    <Modules>\n" + modules + "\n"
           "    </Modules>\n"
           "  </Configuration>\n"
           "</KELMORA>\n";
}

std::string module(const std::string& name, const std::string& attributes = "",
                   const std::string& children = "") {
    return "      <Module name=\"" + name + "\" enable=\"1\"" + (attributes.empty() ? "" : " ") +
           attributes + ">" + children + "</Module>\n";
}

class StartupTest : public ::testing::Test {
protected:
    // Runs the stand-in with the given kelmora.xml (none when empty) and no command.
    GameFolder::Run start(const std::string& kelmoraXml) {
        if (!kelmoraXml.empty()) game_.writeFile("kelmora/kelmora.xml", kelmoraXml);
        GameFolder::Run run = game_.run("");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }
    // The log of a start with only Log on.
    std::string logOf(const std::string& modules) {
        GameFolder::Run run = start(configuration("0", "1", modules));
        EXPECT_EQ(run.output, "");
        return game_.readFile("kelmora/log.txt");
    }
    std::string pluginFolder() const { return game_.pathOf("kelmora"); }
    // Runs the stand-in in a console of its own and gives what the console shows.
    std::string consoleTextOf(const std::string& kelmoraXml) {
        game_.writeFile("kelmora/kelmora.xml", kelmoraXml);
        GameFolder::Run run = game_.run("console-text console.txt", {}, 60000, CREATE_NO_WINDOW);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "") << "standard output is the console";
        return game_.readFile("console.txt");
    }

    GameFolder game_{"startup"};
};

TEST_F(StartupTest, LogAloneWritesTheBannerToLogTxtOnly) {
    game_.writeFile("kelmora/log.txt", "an old log that is emptied at the start\n");
    EXPECT_EQ(logOf(""), asWritten(banner));
}

TEST_F(StartupTest, ConsoleAloneShowsTheMessagesInTheConsoleAndCreatesNoLog) {
    const std::string xml = configuration("1", "0", module("AFSPatch"));
    EXPECT_EQ(consoleTextOf(xml), onConsole(banner + "Module(LoadAfsHook) is enable\n"));
    EXPECT_FALSE(game_.exists("kelmora/log.txt"));
}

TEST_F(StartupTest, ConsoleAndLogGetTheSameMessages) {
    const std::string messages = banner + "Module(LoadAfsHook) is enable\n";
    EXPECT_EQ(consoleTextOf(configuration("1", "1", module("AFSPatch"))), onConsole(messages));
    EXPECT_EQ(game_.readFile("kelmora/log.txt"), asWritten(messages));
}

TEST_F(StartupTest, WithoutAnyConsoleTheMessagesGoWhereStandardOutputLed) {
    // A console that this test process has is inherited by the stand-in and shows them.
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        CloseHandle(console);
        GTEST_SKIP() << "this test process has a console: run it without one (as under CTest)";
    }
    GameFolder::Run run = start(configuration("1", "0", module("AFSPatch")));
    EXPECT_EQ(run.output, asWritten(banner + "Module(LoadAfsHook) is enable\n"));
    EXPECT_FALSE(game_.exists("kelmora/log.txt"));
}

// Each start also finds the log of an earlier one, which describes files the game may no
// longer read: a start that does not log leaves none behind, whatever kept it from logging.
TEST_F(StartupTest, NothingIsWrittenWhenTheOptionsAreOffOrTheFileIsUnusable) {
    const std::string staleLog = asWritten(banner + "Module(LoadAfsHook) is enable\n"
                                                    "LoadAfs 0, 0_text.afs\n"
                                                    "Init patch file patches\\0_text.afs\\kit_5.bin\n");
    const std::string modules = module("AFSPatch") + module("SpeedAdjust", "ratio=\"0.5\"") +
                                module("MusicSelector", "file=\"missing.xml\"");
    const std::string debugOn = configuration("1", "1", modules);
    const struct {
        const char* why;
        std::string text;  // empty: no kelmora.xml
    } cases[] = {
        {"both off", configuration("0", "0", modules)},
        {"both empty", configuration("", "", modules)},
        {"no Debug", "<KELMORA><Configuration><Modules>" + modules +
                         "</Modules></Configuration></KELMORA>"},
        {"no kelmora.xml", ""},
        {"not well-formed", debugOn.substr(0, debugOn.size() - 4)},
        {"two roots", debugOn + "<KELMORA/>"},
        {"only a second Debug has the options",
         "<KELMORA><Configuration><Debug/><Debug><Console>1</Console><Log>1</Log></Debug>"
         "<Modules>" + modules + "</Modules></Configuration></KELMORA>"},
        {"true", configuration("true", "true", modules)},
        {"yes", configuration("yes", "yes", modules)},
        {"01", configuration("01", "01", modules)},
        {"blank before", configuration(" 1", " 1", modules)},
        {"blank after", configuration("1 ", "1 ", modules)},
    };
    for (const auto& c : cases) {
        GameFolder game("quiet");
        game.writeFile("kelmora/log.txt", staleLog);
        if (!c.text.empty()) game.writeFile("kelmora/kelmora.xml", c.text);
        GameFolder::Run run = game.run("");
        EXPECT_EQ(run.exitCode, 0) << c.why << run.errors;
        EXPECT_EQ(run.output, "") << c.why;
        EXPECT_FALSE(game.exists("kelmora/log.txt")) << c.why << ": " << game.readFile("kelmora/log.txt");
    }
}

// Console on, Log off: the console has the messages, and the earlier log is gone.
TEST_F(StartupTest, ConsoleWithoutLogRemovesTheEarlierLog) {
    game_.writeFile("kelmora/log.txt", "an old log\n");
    EXPECT_EQ(consoleTextOf(configuration("1", "0", module("AFSPatch"))),
              onConsole(banner + "Module(LoadAfsHook) is enable\n"));
    EXPECT_FALSE(game_.exists("kelmora/log.txt"));
}

// An earlier log that another program holds open, sharing reading and writing but not
// removal (a viewer that follows the file): it cannot be removed, so it is emptied.
TEST_F(StartupTest, AnEarlierLogThatCannotBeRemovedIsEmptied) {
    game_.writeFile("kelmora/log.txt", "an old log\n");
    const HANDLE viewer = CreateFileA(game_.pathOf("kelmora/log.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    GameFolder::Run run = start(configuration("0", "0", module("AFSPatch")));
    CloseHandle(viewer);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(game_.readFile("kelmora/log.txt"), "");
}

// One that a program holds without sharing anything stays as it was: the console says so.
TEST_F(StartupTest, AnEarlierLogThatCanNeitherBeRemovedNorEmptiedIsNamedOnTheConsole) {
    game_.writeFile("kelmora/log.txt", "an old log\n");
    const std::string path = pluginFolder() + "\\log.txt";
    const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string shown = consoleTextOf(configuration("1", "0", module("AFSPatch")));
    CloseHandle(holder);
    EXPECT_EQ(shown, onConsole(banner + "Log is off, but " + path +
                               " of an earlier start cannot be removed or emptied (error 32): it does not "
                               "describe this start\n"
                               "Module(LoadAfsHook) is enable\n"));
    EXPECT_EQ(game_.readFile("kelmora/log.txt"), "an old log\n");
}

// Silence is not inaction: with both debug options off every enabled module still runs.
// The speed module's effect shows in the game's import entry of the counter.
TEST_F(StartupTest, BothDebugOptionsOffStillRunEveryEnabledModule) {
    for (const char* option : {"0", ""}) {
        SCOPED_TRACE(option);
        game_.writeFile("kelmora/kelmora.xml", configuration(option, option, module("SpeedAdjust", "ratio=\"2\"")));
        GameFolder::Run run = game_.run("qpc-import qpc");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const auto entry = rowsOf(run.output, "qpc-import");
        ASSERT_EQ(entry.size(), 1u) << run.output;
        EXPECT_EQ(entry[0].at(0), "replaced");
        // The imported reading, taken first, is twice the system's counter.
        expectScaledCounter(run.output);
        EXPECT_EQ(run.output.find("kelmora " KELMORA_VERSION_TEXT), std::string::npos);
        EXPECT_FALSE(game_.exists("kelmora/log.txt"));
    }
}

TEST_F(StartupTest, ModulesRunInTheFixedOrderWhateverTheDocumentOrder) {
    const std::string log = logOf(module("ExhibitionCategorySelector", "file=\"e.xml\"") +
                                  module("SpeedAdjust", "ratio=\"0.5\"") +
                                  module("AFSPatch") +
                                  module("StadiumSelector", "file=\"s.xml\"") +
                                  module("MusicSelector", "file=\"m.xml\""));
    const std::string folder = pluginFolder();
    EXPECT_EQ(log, asWritten(banner +
                             "Module(MusicSelector) is enable, but fail to load " + folder + "\\m.xml\n"
                             "Module(StadiumSelector) is enable, but fail to load " + folder + "\\s.xml\n"
                             "Module(LoadAfsHook) is enable\n"
                             "Module(SpeedAdjust) is enable, ratio is 0.5\n"
                             "Module(ExhibitionCategorySelector) is enable, " + folder +
                             "\\e.xml is loaded\n"));
}

TEST_F(StartupTest, ADataFileTooLargeToReadFailsItsModuleAlone) {
    // Sparse: more bytes than a text holds on this build, none of them on the disk.
    game_.writeFile("kelmora/large.xml", "<KELMORA/>");
    std::filesystem::resize_file(game_.pathOf("kelmora/large.xml"), (1ull << 30) + (1ull << 29));
    const std::string log = logOf(module("MusicSelector", "file=\"large.xml\"") +
                                  module("StadiumSelector", "file=\"large.xml\"") +
                                  module("AFSPatch") + module("SpeedAdjust", "ratio=\"0.5\"") +
                                  module("ExhibitionCategorySelector", "file=\"large.xml\""));
    const std::string large = pluginFolder() + "\\large.xml";
    EXPECT_EQ(log, asWritten(banner +
                             "Module(MusicSelector) is enable, but fail to load " + large + "\n"
                             "Module(StadiumSelector) is enable, but fail to load " + large + "\n"
                             "Module(LoadAfsHook) is enable\n"
                             "Module(SpeedAdjust) is enable, ratio is 0.5\n"
                             "Module(ExhibitionCategorySelector) is enable, " + large + " is loaded\n"));
}

TEST_F(StartupTest, SelectorMessagesCarryTheResolvedPath) {
    const std::string folder = pluginFolder();
    const std::string elsewhere = game_.pathOf("elsewhere\\missing.xml");
    const struct {
        std::string attributes;
        std::string path;
    } cases[] = {
        {"", folder},
        {"file=\"\"", folder},
        {"file=\"missing.xml\"", folder + "\\missing.xml"},
        {"file=\"data/missing.xml\"", folder + "\\data/missing.xml"},
        {"file=\"" + elsewhere + "\"", elsewhere},
        {"file=\"\\no\\such\\folder\\missing.xml\"", "\\no\\such\\folder\\missing.xml"},
        // Too long to join with the plug-in folder: nothing is opened, and the line names the
        // path that was tried, beyond 259 bytes, so that the length shows.
        {"file=\"" + std::string(250, 'x') + ".xml\"", folder + "\\" + std::string(250, 'x') + ".xml"},
    };
    for (const auto& c : cases) {
        const std::string log = logOf(module("MusicSelector", c.attributes) +
                                      module("StadiumSelector", c.attributes) +
                                      module("ExhibitionCategorySelector", c.attributes));
        EXPECT_EQ(log, asWritten(banner +
                                 "Module(MusicSelector) is enable, but fail to load " + c.path + "\n"
                                 "Module(StadiumSelector) is enable, but fail to load " + c.path + "\n"
                                 "Module(ExhibitionCategorySelector) is enable, " + c.path +
                                 " is loaded\n"))
            << c.attributes;
    }
}

TEST_F(StartupTest, AttributesComeFromTheFirstEntryAndAnyEntryEnables) {
    const std::string log = logOf(
        "<Module name=\"MusicSelector\" enable=\"0\" file=\"a.xml\"/>\n"
        "<Module name=\"musicselector\" enable=\"1\" file=\"c.xml\"/>\n"
        "<Module name=\"MusicSelector\" enable=\"1\" file=\"b.xml\"/>\n"
        "<Module name=\"SpeedAdjust\" enable=\"0\" ratio=\"2\"/>\n"
        "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"3\"/>\n"
        "<Module name=\"StadiumSelector\" enable=\"true\" file=\"s.xml\"/>\n"
        "<Module name=\"AFSPatch\" enable=\" 1\"/>\n");
    EXPECT_EQ(log, asWritten(banner + "Module(MusicSelector) is enable, but fail to load " +
                             pluginFolder() + "\\a.xml\n"
                             "Module(SpeedAdjust) is enable, ratio is 2\n"));
}

TEST_F(StartupTest, AfsPatchWithoutPatchFoldersIsStillInstalled) {
    EXPECT_EQ(logOf(module("AFSPatch")), asWritten(banner + "Module(LoadAfsHook) is enable\n"));
    EXPECT_EQ(logOf(module("AFSPatch", "", "<PatchFolder>patches</PatchFolder>"
                                           "<PatchFolder>D:\\extra\\patch</PatchFolder>")),
              asWritten(banner + "Module(LoadAfsHook) is enable\n"));
}

TEST_F(StartupTest, RatioMessageShowsTheTextAsWrittenUnlessItReadsAsOne) {
    const struct {
        const char* attributes;
        const char* shown;  // nullptr: no message
    } cases[] = {
        {"ratio=\"1\"", nullptr},
        {"ratio=\"1.0\"", nullptr},
        {"ratio=\"1e0\"", nullptr},
        {"ratio=\" 1\"", nullptr},
        {"ratio=\"+1.000\"", nullptr},
        {"ratio=\"1.0x\"", nullptr},
        {"ratio=\"0.5\"", "0.5"},
        {"ratio=\"1.00000001\"", "1.00000001"},
        {"", ""},
        {"ratio=\"\"", ""},
        {"ratio=\"abc\"", "abc"},
        {"ratio=\"0x1\"", "0x1"},
        {"ratio=\"1,5\"", nullptr},  // reads as 1: a comma is no decimal point
        {"ratio=1", ""},
    };
    for (const auto& c : cases) {
        const std::string expected =
            banner + (c.shown ? "Module(SpeedAdjust) is enable, ratio is " + std::string(c.shown) + "\n"
                              : std::string());
        EXPECT_EQ(logOf(module("SpeedAdjust", c.attributes)), asWritten(expected)) << c.attributes;
    }
}

TEST_F(StartupTest, ALogThatCannotBeCreatedCountsAsOff) {
    // A folder where the file should be: the open fails.
    game_.makeFolder("kelmora/log.txt");
    EXPECT_EQ(consoleTextOf(configuration("1", "1", module("AFSPatch"))),
              onConsole(banner + "Log is off: " + pluginFolder() + "\\log.txt cannot be created\n"
                        "Module(LoadAfsHook) is enable\n"));
    GameFolder::Run run = start(configuration("0", "1", module("AFSPatch")));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

// A second copy of kelmora.dll loaded into the same game from another path: the stand-in
// loads the game folder's copy at its start and the other one with load-plugin. The second
// copy sets nothing up and says so once, through the first copy's console and log.
class SecondCopyTest : public StartupTest {
protected:
    void SetUp() override { game_.writeFile("other/kelmora.dll", game_.readFile("kelmora.dll")); }

    std::string everyModule() const {
        return module("MusicSelector", "file=\"m.xml\"") + module("StadiumSelector", "file=\"s.xml\"") +
               module("AFSPatch") + module("SpeedAdjust", "ratio=\"2\"") +
               module("ExhibitionCategorySelector", "file=\"e.xml\"");
    }
    std::string loadSecondCopy() const { return "load-plugin \"" + game_.pathOf("other\\kelmora.dll") + "\""; }
    // The first copy's lines: every module once, as a start with one copy gives them.
    std::string firstCopyLines() const {
        const std::string folder = pluginFolder();
        return banner + "Module(MusicSelector) is enable, but fail to load " + folder + "\\m.xml\n" +
               "Module(StadiumSelector) is enable, but fail to load " + folder + "\\s.xml\n" +
               "Module(LoadAfsHook) is enable\n"
               "Module(SpeedAdjust) is enable, ratio is 2\n"
               "Module(ExhibitionCategorySelector) is enable, " + folder + "\\e.xml is loaded\n";
    }
    std::string secondCopyLine(const std::string& second = "other\\kelmora.dll",
                               const std::string& first = "kelmora.dll") const {
        return "kelmora: another copy of the plug-in (" + game_.pathOf(second) +
               ") was loaded into this game; it does nothing, the copy loaded first (" + game_.pathOf(first) +
               ") does the work\n";
    }
};

TEST_F(SecondCopyTest, SaysSoOnceInTheFirstCopysLogAndSetsUpNothing) {
    game_.writeFile("kelmora/kelmora.xml", configuration("0", "1", everyModule()));
    GameFolder::Run run = game_.run(loadSecondCopy() + " qpc");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game_.readFile("kelmora/log.txt"), asWritten(firstCopyLines() + secondCopyLine()));
    EXPECT_FALSE(game_.exists("other/kelmora/log.txt"));

    // The counter is scaled once: twice the system's, not four times.
    expectScaledCounter(run.output);
}

TEST_F(SecondCopyTest, SaysSoOnceOnTheConsole) {
    game_.writeFile("kelmora/kelmora.xml", configuration("1", "1", everyModule()));
    GameFolder::Run run = game_.run(loadSecondCopy() + " console-text console.txt", {}, 60000, CREATE_NO_WINDOW);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string lines = firstCopyLines() + secondCopyLine();
    // The stand-in's own line of load-plugin, with its time, comes last.
    const std::string shown = game_.readFile("console.txt");
    EXPECT_EQ(shown.substr(0, shown.rfind("load-plugin")), onConsole(lines));
    EXPECT_EQ(game_.readFile("kelmora/log.txt"), asWritten(lines));
}

// The launcher loads one copy before the game's code runs, and the game's own loading of
// the copy beside it is the second: the launcher's copy does the work.
TEST_F(SecondCopyTest, TheLaunchersCopyIsTheFirstAndTheGamesOwnTheSecond) {
    std::filesystem::copy_file(testpaths::launcherExe(), game_.pathOf("kelmora-run.exe"));
    game_.writeFile("kelmora/kelmora.xml", configuration("0", "1", everyModule()));
    GameFolder::Run run = game_.runProgram("kelmora-run.exe", "--dll other\\kelmora.dll standin.exe qpc");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game_.readFile("kelmora/log.txt"),
              asWritten(firstCopyLines() + secondCopyLine("kelmora.dll", "other\\kelmora.dll")));
    expectScaledCounter(run.output);
}

// Log off in the configuration that both copies read: the second copy writes no file of
// its own, and the earlier log is gone as at any start without the log.
TEST_F(SecondCopyTest, WithLogOffWritesNoFile) {
    game_.writeFile("kelmora/log.txt", "an old log\n");
    game_.writeFile("kelmora/kelmora.xml", configuration("0", "0", everyModule()));
    GameFolder::Run run = game_.run(loadSecondCopy());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(rowsOf(run.output, "load-plugin").size(), 1u) << run.output;
    EXPECT_FALSE(game_.exists("kelmora/log.txt"));
    EXPECT_FALSE(game_.exists("other/kelmora/log.txt"));
}

// A copy of another build of the plug-in (here: the same file with another time stamp, as
// an older or newer kelmora.dll left in a loader's folder would be) finds the first copy's
// marker but cannot trust its way to the log: it sets up nothing, writes no file of its own
// and leaves the first copy's lines whole.
TEST_F(SecondCopyTest, AnotherBuildsCopySetsUpNothingAndLeavesTheLogWhole) {
    std::string other = game_.readFile("kelmora.dll");
    ASSERT_GT(other.size(), 0x40u);
    std::uint32_t headers = 0;
    std::memcpy(&headers, &other[0x3C], sizeof headers);
    ASSERT_LT(headers + 12u, other.size());
    ++other[headers + 8];  // IMAGE_FILE_HEADER.TimeDateStamp, after "PE\0\0" and Machine, NumberOfSections
    game_.writeFile("other/kelmora.dll", other);
    game_.writeFile("kelmora/kelmora.xml", configuration("0", "1", everyModule()));
    GameFolder::Run run = game_.run(loadSecondCopy() + " qpc");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game_.readFile("kelmora/log.txt"), asWritten(firstCopyLines()));
    EXPECT_FALSE(game_.exists("other/kelmora/log.txt"));
    expectScaledCounter(run.output);
}

// The Unix path (UTF-8) of a Windows path, by Wine's own mapping; empty when it has none.
std::string unixPathOf(const std::wstring& windowsPath) {
    using Mapping = char*(__cdecl*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<Mapping>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* unix = toUnix ? toUnix(windowsPath.c_str()) : nullptr;
    if (!unix) return std::string();
    std::string path = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

std::string unixPathOf(const std::string& windowsPath) {
    return unixPathOf(std::wstring(windowsPath.begin(), windowsPath.end()));
}

// Windows refuses to start a program whose path does not fit a path text; Wine's loader,
// started from a Unix shell, does. Runs the stand-in at unixExe (a Unix path in UTF-8)
// with the plug-in of the game folder and the arguments, from a shell in the game folder,
// and waits for it. Gives the shell's note of the exit code ("0\n" for success; empty if it
// never ended); the output is in out.txt.
std::string runFromUnixShell(const GameFolder& game, const std::string& unixExe, const std::string& arguments) {
    const std::string script = "cd '" + unixPathOf(game.path()) + "' && '" +
                               unixPathOf(testpaths::sourceDir() + "\\tools\\wine-run") + "' '" + unixExe +
                               "' --plugin '" + unixPathOf(game.pathOf("kelmora.dll")) + "' " + arguments +
                               " >out.txt 2>&1; echo $? >ended.txt";
    const std::string utf8 = "/bin/sh -c \"" + script + "\"";
    std::wstring commandLine(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &commandLine[0], static_cast<int>(commandLine.size()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return std::string();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Under a loaded machine a Wine start can take a minute.
    for (int wait = 0; wait < 2400 && game.readFile("ended.txt").empty(); ++wait) Sleep(100);
    return game.readFile("ended.txt");
}

// An executable whose path does not fit a path text has no game folder the plug-in can
// name: then there is no plug-in folder, and nothing is read or written, also not in a
// "kelmora" folder of the current directory.
TEST(StartupGameFolder, AnExecutablePathTooLongForAPathTextReadsAndWritesNothing) {
    GameFolder game("long-exe");
    const std::string quiet = configuration("1", "1", module("AFSPatch"));
    // The current directory holds what a relative plug-in folder would name.
    game.writeFile("kelmora/kelmora.xml", quiet);
    std::string deep = "deep";
    while (game.pathOf(deep + "\\standin.exe").size() < 267) deep += "\\" + std::string(40, 'd');
    deep.resize(deep.size() - (game.pathOf(deep + "\\standin.exe").size() - 267));
    const std::string exe = deep + "\\standin.exe";
    ASSERT_EQ(game.pathOf(exe).size(), 267u);
    game.writeFile(exe, game.readFile("standin.exe"));
    game.writeFile(deep + "\\kelmora\\kelmora.xml", quiet);

    EXPECT_EQ(runFromUnixShell(game, unixPathOf(game.pathOf(exe)), ""), "0\n") << game.readFile("out.txt");
    EXPECT_EQ(game.readFile("out.txt"), "");
    EXPECT_FALSE(game.exists("kelmora/log.txt")) << "the log of the current directory's folder";
    EXPECT_FALSE(game.exists(deep + "/kelmora/log.txt"));
}

// A game folder whose long name the ANSI code page cannot hold and whose short name does
// not fit a path either: nothing can be read or written, and the console, opened for it,
// says why.
TEST(StartupGameFolder, AFolderWithNoNameInTheCodePageSaysSoOnTheConsole) {
    GameFolder game("lost-name");
    const std::string quiet = configuration("1", "1", module("AFSPatch"));
    const std::wstring root(game.path().begin(), game.path().end());
    // Folder names of 8 letters are their own short names, so the short path stays long.
    std::wstring deep = L"\\\\?\\" + root + L"\\\u0418\u0433\u0440\u044b";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    while (deep.size() < 300) {
        deep += L"\\DDDDDDDD";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    }
    ASSERT_TRUE(CreateDirectoryW((deep + L"\\kelmora").c_str(), nullptr));
    const std::wstring exe = deep + L"\\standin.exe";
    const std::string standinPath = game.pathOf("standin.exe");
    const std::wstring standin(standinPath.begin(), standinPath.end());
    ASSERT_TRUE(CopyFileW(standin.c_str(), exe.c_str(), FALSE)) << GetLastError();
    HANDLE file = CreateFileW((deep + L"\\kelmora\\kelmora.xml").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    DWORD written = 0;
    WriteFile(file, quiet.data(), static_cast<DWORD>(quiet.size()), &written, nullptr);
    CloseHandle(file);

    // As for the long path above, Wine's loader is started from a Unix shell.
    const std::string unixExe = unixPathOf(exe.substr(4));  // without the \\?\ prefix
    ASSERT_FALSE(unixExe.empty());
    ASSERT_FALSE(runFromUnixShell(game, unixExe, "console-text console.txt").empty());
    std::string shown;
    // On the console opened for it, or on the standard output where no console can be had.
    for (char c : game.readFile("console.txt") + game.readFile("out.txt"))
        if (c != ' ' && c != '\n' && c != '\r') shown += c;
    std::string expected;
    for (char c : std::string("kelmora " KELMORA_VERSION_TEXT ": the game folder's name has characters the system's ANSI code page "
                              "lacks, and no short name without them: kelmora\\kelmora.xml cannot be read, "
                              "nothing is done"))
        if (c != ' ') expected += c;
    EXPECT_NE(shown.find(expected), std::string::npos) << game.readFile("console.txt") << game.readFile("out.txt");
    EXPECT_FALSE(game.exists("kelmora/log.txt"));
}

// The plug-in folder is the executable's: not the folder the DLL was loaded from, and not
// the current directory, each of which holds a kelmora folder of its own here.
TEST(StartupGameFolder, IsTheExecutablesFolderWhereverTheDllAndTheCurrentDirectoryAre) {
    GameFolder game("exe-folder");
    GameFolder dllFolder("dll-folder");
    GameFolder current("current-folder");
    const std::string xml = configuration("0", "1", module("AFSPatch"));
    for (const GameFolder* folder : {&game, &dllFolder, &current})
        folder->writeFile("kelmora/kelmora.xml", xml);
    game.removeFile("kelmora.dll");

    const std::string commandLine = "\"" + game.pathOf("standin.exe") + "\" --plugin \"" +
                                    dllFolder.pathOf("kelmora.dll") + "\"";
    GameFolder::Run run = current.runWide(std::wstring(commandLine.begin(), commandLine.end()));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game.readFile("kelmora/log.txt"), asWritten(banner + "Module(LoadAfsHook) is enable\n"));
    EXPECT_FALSE(dllFolder.exists("kelmora/log.txt"));
    EXPECT_FALSE(current.exists("kelmora/log.txt"));
}

TEST(StandinLoading, RunsWithoutThePlugin) {
    GameFolder game("standin");
    game.writeFile("kelmora/kelmora.xml", configuration("1", "1"));
    GameFolder::Run run = game.run("--no-plugin");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(game.exists("kelmora/log.txt"));
}

TEST(StandinLoading, SaysSoAndFailsWhenThePluginIsMissing) {
    GameFolder game("standin");
    const std::string missing = game.pathOf("nowhere\\kelmora.dll");
    GameFolder::Run run = game.run("--plugin \"" + missing + "\"");
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("cannot load the plug-in " + missing), std::string::npos)
        << run.errors;
}

} // namespace
