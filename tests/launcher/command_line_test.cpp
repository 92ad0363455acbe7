// The launcher's reading of its command line: arguments split as the C runtime splits them,
// its own options, and the game's arguments passed on exactly as they were written.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps just the text of each token, in order, so that a case can compare a whole line with a
// plain list of strings.
std::vector<std::string> textsOf(const std::string& commandLine) {
    std::vector<std::string> texts;
    for (const auto& token : launcher::splitCommandLine(commandLine)) texts.push_back(token.text);
    return texts;
}

// A quote does not end an argument: a"b c"d gives ab cd, one argument with its blank kept. An
// unclosed quote runs to the end of the line, and a pair of quotes alone gives an empty argument,
// while an empty line gives none.
TEST(LauncherCommandLine, SplitsAsTheRuntimeDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    // The literals are escaped once more for C++. The 2n case is really a\\"b c": two backslashes
    // give one, the quote opens, and the result is a\b c. With three backslashes before the quote,
    // one remains and the quote itself becomes text.
    const Case cases[] = {
        {"run.exe", {"run.exe"}},
        {"  run.exe  a\tb  ", {"run.exe", "a", "b"}},
        {"\"C:\\Program Files\\run.exe\" a", {"C:\\Program Files\\run.exe", "a"}},
        // backslashes in the program name are plain, even before a quote
        {"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},
        {"run.exe \"a b\" c", {"run.exe", "a b", "c"}},
        {"run.exe a\"b c\"d", {"run.exe", "ab cd"}},
        {"run.exe \\\\server\\share", {"run.exe", "\\\\server\\share"}},
        {"run.exe a\\\\\"b c\"", {"run.exe", "a\\b c"}},     // 2n backslashes: n, quote opens
        {"run.exe a\\\\\\\"b", {"run.exe", "a\\\"b"}},      // 2n+1: n and a literal quote
        {"run.exe \"a\"\"b\"", {"run.exe", "a\"b"}},        // "" inside quotes
        {"run.exe \"\"", {"run.exe", ""}},
        {"run.exe \"open", {"run.exe", "open"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(textsOf(c.line), c.arguments);
    }
}

// Options count only before the game's name. From there on the text is passed unsplit, so the two
// blanks after -a and the quotes around "x  y" survive, while blanks alone after the name give
// empty arguments.
TEST(LauncherCommandLine, ReadsItsOptionsAndPassesTheGamesArgumentsAsWritten) {
    struct Case {
        const char* line;
        // Where an error or the usage is expected, the path, name and arguments are expected empty
        // too.
        std::string dll, game, arguments, error;
        bool usage;
    };
    const Case cases[] = {
        {"kelmora-run.exe", "", "", "", "", false},
        {"kelmora-run.exe game.exe", "", "game.exe", "", "", false},
        {"kelmora-run.exe game.exe   ", "", "game.exe", "", "", false},
        {"kelmora-run.exe \"C:\\My Games\\pes.exe\" -a  \"x  y\" \\\"z",
         "", "C:\\My Games\\pes.exe", "-a  \"x  y\" \\\"z", "", false},
        {"kelmora-run.exe --dll \"D:\\mods\\kelmora.dll\" game.exe --dll x",
         "D:\\mods\\kelmora.dll", "game.exe", "--dll x", "", false},
        {"kelmora-run.exe game.exe --help", "", "game.exe", "--help", "", false},
        {"kelmora-run.exe --help", "", "", "", "", true},
        {"kelmora-run.exe --dll", "", "", "", "--dll needs the path of the plug-in", false},
        {"kelmora-run.exe --dll \"\" game.exe", "", "", "", "--dll needs the path of the plug-in", false},
        {"kelmora-run.exe --loud game.exe", "", "", "", "unknown option --loud", false},
        {"kelmora-run.exe \"\" a", "", "", "", "the game's name is empty", false},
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
