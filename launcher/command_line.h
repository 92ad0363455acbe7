// What kelmora-run.exe was asked to do, read from its own command line:
//   kelmora-run.exe [--version] [--dll PATH] [--] [GAME[.exe] [ARGUMENTS...]]
// The game's arguments are kept as the user wrote them, in wide characters, so that the game
// receives its command line unchanged, quotes, blanks and every character included.
#ifndef KELMORA_LAUNCHER_COMMAND_LINE_H
#define KELMORA_LAUNCHER_COMMAND_LINE_H

#include <cstddef>
#include <string>
#include <vector>

namespace launcher {

// One argument of a command line, split by the C runtime's rules, and the position in the
// command line just after it.
struct CommandLineToken {
    std::wstring text;
    std::size_t end = 0;
};

// Splits a whole command line (program name first) as the C runtime does for argv.
std::vector<CommandLineToken> splitCommandLine(const std::wstring& commandLine);

struct LaunchRequest {
    bool showUsage = false;       // --help
    bool showVersion = false;     // --version
    std::wstring dllPath;         // empty: kelmora.dll beside the launcher
    std::wstring gameName;        // empty: find the game in the launcher's folder
    std::wstring gameArguments;   // the rest of the command line after the game's name
    std::wstring error;           // not empty: the command line cannot be used
};

LaunchRequest parseCommandLine(const std::wstring& commandLine);

extern const wchar_t kUsage[];

} // namespace launcher

#endif
