#include "command_line.h"

namespace launcher {

const char kUsage[] =
    "usage: kelmora-run.exe [--version] [--dll PATH] [GAME.exe [ARGUMENTS...]]\n"
    "  starts GAME.exe (without a name: the executable in the launcher's folder that holds\n"
    "  the game's code) with kelmora.dll loaded before any of the game's own code runs;\n"
    "  --dll PATH loads that file instead of the kelmora.dll beside the launcher;\n"
    "  --version shows the version of kelmora this launcher belongs to";

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(const std::string& line, std::size_t at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    return at;
}

// The program name: up to the next blank, or between quotes; backslashes are plain.
std::size_t readProgramName(const std::string& line, std::size_t at, std::string& text) {
    if (at < line.size() && line[at] == '"') {
        ++at;
        while (at < line.size() && line[at] != '"') text += line[at++];
        if (at < line.size()) ++at;
    } else {
        while (at < line.size() && !isBlank(line[at])) text += line[at++];
    }
    return at;
}

// Any later argument: 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted stretch; 2n+1 give n and a literal quote; "" inside a quoted
// stretch is a literal quote; other backslashes are plain.
std::size_t readArgument(const std::string& line, std::size_t at, std::string& text) {
    bool quoted = false;
    while (at < line.size() && (quoted || !isBlank(line[at]))) {
        if (line[at] == '\\') {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == '"') {
                text.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    text += '"';
                    ++at;
                }
            } else {
                text.append(backslashes, '\\');
            }
        } else if (line[at] == '"') {
            if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                text += '"';
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
        } else {
            text += line[at++];
        }
    }
    return at;
}

} // namespace

std::vector<CommandLineToken> splitCommandLine(const std::string& commandLine) {
    std::vector<CommandLineToken> tokens;
    std::size_t at = skipBlanks(commandLine, 0);
    if (at >= commandLine.size()) return tokens;
    CommandLineToken program;
    program.end = readProgramName(commandLine, at, program.text);
    tokens.push_back(program);
    for (at = skipBlanks(commandLine, program.end); at < commandLine.size();
         at = skipBlanks(commandLine, at)) {
        CommandLineToken token;
        at = token.end = readArgument(commandLine, at, token.text);
        tokens.push_back(token);
    }
    return tokens;
}

LaunchRequest parseCommandLine(const std::string& commandLine) {
    LaunchRequest request;
    const std::vector<CommandLineToken> tokens = splitCommandLine(commandLine);
    for (std::size_t next = 1; next < tokens.size(); ++next) {
        const std::string& word = tokens[next].text;
        if (word == "--help") {
            request.showUsage = true;
            return request;
        }
        if (word == "--version") {
            request.showVersion = true;
            return request;
        }
        if (word == "--dll") {
            if (next + 1 >= tokens.size() || tokens[next + 1].text.empty()) {
                request.error = "--dll needs the path of the plug-in";
                return request;
            }
            request.dllPath = tokens[++next].text;
            continue;
        }
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            request.error = "unknown option " + word;
            return request;
        }
        if (word.empty()) {
            request.error = "the game's name is empty";
            return request;
        }
        request.gameName = word;
        // The rest of the line, from the game's first argument on, goes as it was written.
        request.gameArguments = commandLine.substr(skipBlanks(commandLine, tokens[next].end));
        break;
    }
    return request;
}

} // namespace launcher
