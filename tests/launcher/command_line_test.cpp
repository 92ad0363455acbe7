// The launcher's reading of its command line: arguments split as the C runtime splits them,
// its own options, and the game's arguments passed on exactly as they were written.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> textsOf(const std::wstring& commandLine) {
    std::vector<std::wstring> texts;
    for (const auto& token : launcher::splitCommandLine(commandLine)) texts.push_back(token.text);
    return texts;
}

TEST(LauncherCommandLine, SplitsAsTheRuntimeDoes) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    };
    const Case cases[] = {
        {L"run.exe", {L"run.exe"}},
        {L"  run.exe  a\tb  ", {L"run.exe", L"a", L"b"}},
        {L"\"C:\\Program Files\\run.exe\" a", {L"C:\\Program Files\\run.exe", L"a"}},
        // backslashes in the program name are plain, even before a quote
        {L"\"C:\\dir\\\" a", {L"C:\\dir\\", L"a"}},
        {L"run.exe \"a b\" c", {L"run.exe", L"a b", L"c"}},
        {L"run.exe a\"b c\"d", {L"run.exe", L"ab cd"}},
        {L"run.exe \\\\server\\share", {L"run.exe", L"\\\\server\\share"}},
        {L"run.exe a\\\\\"b c\"", {L"run.exe", L"a\\b c"}},     // 2n backslashes: n, quote opens
        {L"run.exe a\\\\\\\"b", {L"run.exe", L"a\\\"b"}},      // 2n+1: n and a literal quote
        {L"run.exe \"a\"\"b\"", {L"run.exe", L"a\"b"}},        // L"" inside quotes
        {L"run.exe \"\"", {L"run.exe", L""}},
        {L"run.exe \"open", {L"run.exe", L"open"}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(textsOf(c.line), c.arguments);
    }
}

TEST(LauncherCommandLine, ReadsItsOptionsAndPassesTheGamesArgumentsAsWritten) {
    struct Case {
        const wchar_t* line;
        std::wstring dll, game, arguments, error;
        bool usage;
    };
    const Case cases[] = {
        {L"kelmora-run.exe", L"", L"", L"", L"", false},
        {L"kelmora-run.exe game.exe", L"", L"game.exe", L"", L"", false},
        {L"kelmora-run.exe game.exe   ", L"", L"game.exe", L"", L"", false},
        {L"kelmora-run.exe \"C:\\My Games\\pes.exe\" -a  \"x  y\" \\\"z",
         L"", L"C:\\My Games\\pes.exe", L"-a  \"x  y\" \\\"z", L"", false},
        {L"kelmora-run.exe --dll \"D:\\mods\\kelmora.dll\" game.exe --dll x",
         L"D:\\mods\\kelmora.dll", L"game.exe", L"--dll x", L"", false},
        {L"kelmora-run.exe game.exe --help", L"", L"game.exe", L"--help", L"", false},
        {L"kelmora-run.exe --help", L"", L"", L"", L"", true},
        {L"kelmora-run.exe --dll", L"", L"", L"", L"--dll needs the path of the plug-in", false},
        {L"kelmora-run.exe --dll \"\" game.exe", L"", L"", L"", L"--dll needs the path of the plug-in", false},
        {L"kelmora-run.exe --loud game.exe", L"", L"", L"", L"unknown option --loud", false},
        {L"kelmora-run.exe \"\" a", L"", L"", L"", L"the game's name is empty", false},
        // "--" ends the options: the next word is the game's name, whatever it looks like.
        {L"kelmora-run.exe -- game.exe -a", L"", L"game.exe", L"-a", L"", false},
        {L"kelmora-run.exe --dll k.dll -- --odd.exe --dll x", L"k.dll", L"--odd.exe", L"--dll x", L"", false},
        {L"kelmora-run.exe -- -- x", L"", L"--", L"x", L"", false},
        {L"kelmora-run.exe --", L"", L"", L"", L"", false},
        {L"kelmora-run.exe -- --help", L"", L"--help", L"", L"", false},
        // Characters outside any one code page go to the game as they were written.
        {L"kelmora-run.exe \"\u0418\u0433\u0440\u044B\\pes.exe\" \u0141ukasz \"\u0418\u0433\u0440\u0430 x\"",
         L"", L"\u0418\u0433\u0440\u044B\\pes.exe", L"\u0141ukasz \"\u0418\u0433\u0440\u0430 x\"", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const launcher::LaunchRequest request = launcher::parseCommandLine(c.line);
        EXPECT_EQ(request.dllPath, c.dll);
        EXPECT_EQ(request.gameName, c.game);
        EXPECT_EQ(request.gameArguments, c.arguments);
        EXPECT_EQ(request.error, c.error);
        EXPECT_EQ(request.showUsage, c.usage);
    }
}

} // namespace
