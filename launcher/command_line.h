// What kelmora-run.exe was asked to do, read from its own command line:
//   kelmora-run.exe [--version] [--dll PATH] [GAME.exe [ARGUMENTS...]]
// The game's arguments are kept as the user wrote them, so that the game receives its
// command line unchanged, quotes and all.
#ifndef KELMORA_LAUNCHER_COMMAND_LINE_H
#define KELMORA_LAUNCHER_COMMAND_LINE_H

#include <cstddef>
#include <string>
#include <vector>

namespace launcher {

// One argument of a command line, split by the C runtime's rules, and the position in the
// command line just after it.
struct CommandLineToken {
    std::string text;
    std::size_t end = 0;
};

// Splits a whole command line (program name first) as the C runtime does for argv.
std::vector<CommandLineToken> splitCommandLine(const std::string& commandLine);

struct LaunchRequest {
    bool showUsage = false;      // --help
    bool showVersion = false;    // --version
    std::string dllPath;         // empty: kelmora.dll beside the launcher
    std::string gameName;        // empty: find the game in the launcher's folder
    std::string gameArguments;   // the rest of the command line after the game's name
    std::string error;           // not empty: the command line cannot be used
};

LaunchRequest parseCommandLine(const std::string& commandLine);

extern const char kUsage[];

} // namespace launcher

#endif
