#include "command_line.h"

namespace launcher {

const wchar_t kUsage[] =
    L"usage: kelmora-run.exe [--version] [--dll PATH] [--] [GAME[.exe] [ARGUMENTS...]]\n"
    L"  starts GAME.exe (without a name: the executable in the launcher's folder that holds\n"
    L"  the game's code) with kelmora.dll loaded before any of the game's own code runs;\n"
    L"  a name without an extension is looked for with .exe added, as Windows does;\n"
    L"  --dll PATH loads that file instead of the kelmora.dll beside the launcher;\n"
    L"  -- ends the options: the next word is the game's name even if it begins with --;\n"
    L"  --version shows the version of kelmora this launcher belongs to";

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::size_t skipBlanks(const std::wstring& line, std::size_t at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    return at;
}

// The program name: up to the next blank, or between quotes; backslashes are plain.
std::size_t readProgramName(const std::wstring& line, std::size_t at, std::wstring& text) {
    if (at < line.size() && line[at] == L'"') {
        ++at;
        while (at < line.size() && line[at] != L'"') text += line[at++];
        if (at < line.size()) ++at;
    } else {
        while (at < line.size() && !isBlank(line[at])) text += line[at++];
    }
    return at;
}

// Any later argument: 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted stretch; 2n+1 give n and a literal quote; "" inside a quoted
// stretch is a literal quote; other backslashes are plain.
std::size_t readArgument(const std::wstring& line, std::size_t at, std::wstring& text) {
    bool quoted = false;
    while (at < line.size() && (quoted || !isBlank(line[at]))) {
        if (line[at] == L'\\') {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == L'"') {
                text.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    text += L'"';
                    ++at;
                }
            } else {
                text.append(backslashes, L'\\');
            }
        } else if (line[at] == L'"') {
            if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                text += L'"';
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

std::vector<CommandLineToken> splitCommandLine(const std::wstring& commandLine) {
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

LaunchRequest parseCommandLine(const std::wstring& commandLine) {
    LaunchRequest request;
    const std::vector<CommandLineToken> tokens = splitCommandLine(commandLine);
    bool options = true;
    for (std::size_t next = 1; next < tokens.size(); ++next) {
        const std::wstring& word = tokens[next].text;
        if (options && word == L"--") {
            options = false;
            continue;
        }
        if (options && word == L"--help") {
            request.showUsage = true;
            return request;
        }
        if (options && word == L"--version") {
            request.showVersion = true;
            return request;
        }
        if (options && word == L"--dll") {
            if (next + 1 >= tokens.size() || tokens[next + 1].text.empty()) {
                request.error = L"--dll needs the path of the plug-in";
                return request;
            }
            request.dllPath = tokens[++next].text;
            continue;
        }
        if (options && word.size() > 2 && word.compare(0, 2, L"--") == 0) {
            request.error = L"unknown option " + word;
            return request;
        }
        if (word.empty()) {
            request.error = L"the game's name is empty";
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
