// kelmora-run.exe: starts the game with kelmora.dll in it, changing nothing on disk. The
// game's executable is created suspended; a stub planted at its entry point loads the
// plug-in on the game's main thread once Windows has set up the game's own DLLs, so that
// its start-up runs before any of the game's own code, and then the game runs; the launcher
// waits for it and returns its exit code. Paths, the command line and the game's folder are
// read and passed in wide characters, so that names outside the ANSI code page work.
#include "command_line.h"
#include "core/ansi_text.h"
#include "tools/configuration_state.h"
#include "core/path_buffer.h"
#include "core/plugin_config.h"
#include "tools/executable_check.h"
#include "game_process.h"
#include "image_kind.h"
#include "kelmora_version.h"
#include "messages.h"
#include "tools/module_findings.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace launcher {
namespace {

// The launcher's own failures, told apart from the game's exit codes by their message.
constexpr int kLauncherFailed = 1;
// A program that ends this soon after its start, having started another one, may be a
// front end that starts the game.
constexpr ULONGLONG kFrontEndMilliseconds = 30000;
// The wide API's longest path, in characters.
constexpr DWORD kWidePathCharacters = 32768;

std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring fileNameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring wide(const std::string& ansi) { return wideText(ansi.c_str()); }

// A path as the checks on files (which read ANSI paths, as the plug-in does) can open it:
// its long form where that survives the code page, else its short form; empty if neither.
std::string ansiPathOf(const std::wstring& path) { return PathBuffer::fromWidePath(path.c_str()).text(); }

std::wstring launcherPath() {
    std::wstring path(kWidePathCharacters, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], kWidePathCharacters);
    path.resize(length < kWidePathCharacters ? length : 0);
    return path;
}

std::wstring launcherFolder() { return folderOf(launcherPath()); }

// The two paths name one file (compared by volume and file index, so that another spelling
// of the path or a hard link counts as the same).
bool sameFile(const std::wstring& first, const std::wstring& second) {
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::wstring* paths[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        HANDLE file = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!known) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::wstring fullPath(const std::wstring& path) {
    std::wstring full(kWidePathCharacters, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), kWidePathCharacters, &full[0], nullptr);
    if (length == 0 || length >= kWidePathCharacters) return path;
    full.resize(length);
    return full;
}

// The long form of an existing path given in its short form (as the file checks name it).
std::wstring longPath(const std::wstring& path) {
    std::wstring full(kWidePathCharacters, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), &full[0], kWidePathCharacters);
    if (length == 0 || length >= kWidePathCharacters) return path;
    full.resize(length);
    return full;
}

ImageKind kindOf(const std::wstring& path) { return imageKindOf(ansiPathOf(path)); }

// A game named without a folder is looked for in the current directory and then beside the
// launcher (a shortcut whose "Start in" is some other folder); a name without an extension,
// as Windows does, with ".exe" added first.
std::wstring locateGame(const std::wstring& name) {
    std::vector<std::wstring> names;
    if (*PathFindExtensionW(name.c_str()) == L'\0') names.push_back(name + L".exe");
    names.push_back(name);
    std::vector<std::wstring> places;
    for (const std::wstring& each : names) places.push_back(fullPath(each));
    if (PathIsRelativeW(name.c_str()))
        for (const std::wstring& each : names) places.push_back(fullPath(launcherFolder() + L"\\" + each));
    for (const std::wstring& place : places)
        if (kindOf(place) != ImageKind::Missing) return place;
    return places.front();
}

// Why a file cannot be started as the game; empty when it can.
std::wstring gameRefusal(const std::wstring& path) {
    switch (kindOf(path)) {
    case ImageKind::Missing:
        return L"cannot find the game's executable " + path;
    case ImageKind::Unreadable:
        return L"cannot read the game's executable " + path;
    case ImageKind::NotPe:
        return path + L" is not a Windows program (no PE32 image): name the game's executable";
    case ImageKind::Pe64:
        return path + L" is a 64-bit program: kelmora and the game it serves are 32-bit";
    case ImageKind::OtherMachine:
        return path + L" is not a program for x86 processors: kelmora serves the 32-bit game";
    case ImageKind::Library32:
        return path + L" is a DLL, not a program: name the game's executable";
    case ImageKind::DotNetProgram:
        return path + L" is a .NET program: Windows starts it through the .NET runtime, where kelmora cannot be "
                      L"loaded before its code; name the game's executable";
    case ImageKind::Program32:
        break;
    }
    // A layout that Windows refuses to load: said in the reader's words, before any start.
    ExecutableFile file(ansiPathOf(path));
    if (!file.open() && file.windowsRefuses())
        return path + L" " + wide(file.problem()) + L": Windows cannot start it; name the game's executable";
    return {};
}

// Why a file cannot be loaded as the plug-in; empty when it may be tried.
std::wstring dllRefusal(const std::wstring& path) {
    switch (kindOf(path)) {
    case ImageKind::Missing:
        return L"cannot find the plug-in " + path;
    case ImageKind::Unreadable:
        return L"cannot read the plug-in " + path;
    case ImageKind::NotPe:
    case ImageKind::Pe64:
    case ImageKind::OtherMachine:
    case ImageKind::Program32:
    case ImageKind::DotNetProgram:
        return path + L" is not a 32-bit Windows DLL: the game cannot load it";
    case ImageKind::Library32:
        break;
    }
    return {};
}

std::wstring joined(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (const std::wstring& name : names) text += (text.empty() ? L"" : L", ") + name;
    return text;
}

// A name as it is typed after kelmora-run.exe: in quotes, so that its blanks (Windows names
// a copy "pes2010 - Copy.exe") do not make arguments of its words.
std::wstring quoted(const std::wstring& name) { return L"\"" + name + L"\""; }

// The executables of folder that hold the game's code, found as kelmora-check finds them,
// by their long wide paths.
std::vector<std::wstring> gameExecutablesIn(const std::wstring& folder) {
    std::vector<std::wstring> found;
    const std::string ansiFolder = ansiPathOf(folder);
    if (ansiFolder.empty()) return found;
    for (const std::string& path : findGameExecutables(ansiFolder)) found.push_back(longPath(wide(path)));
    return found;
}

// Without a name, the game is the one executable in the launcher's folder that holds the
// game's code, found as kelmora-check finds it. Empty, with error set, for none or several.
std::wstring findGame(std::wstring& error) {
    const std::wstring folder = launcherFolder();
    // The launcher's own image may reach the game's addresses too: it is never the game.
    std::vector<std::wstring> found;
    for (const std::wstring& path : gameExecutablesIn(folder))
        if (!sameFile(path, launcherPath())) found.push_back(path);
    if (found.size() == 1) return found[0];
    std::vector<std::wstring> names;
    if (found.empty()) {
        const std::string ansiFolder = ansiPathOf(folder);
        for (const std::string& name : ansiFolder.empty() ? std::vector<std::string>() : executableFilesIn(ansiFolder))
            names.push_back(wide(name));
        error = L"no executable in " + folder + L" holds the game's code (" +
                (names.empty() ? std::wstring(L"it holds no executable") : L"found: " + joined(names)) +
                L"); name the game's executable: kelmora-run.exe GAME.exe, or drag it onto "
                L"kelmora-run.exe";
    } else {
        for (const std::wstring& path : found) names.push_back(quoted(fileNameOf(path)));
        error = std::to_wstring(found.size()) + L" executables in " + folder + L" hold the game's code: " +
                joined(names) + L"; name the one to start: kelmora-run.exe " + names[0];
    }
    return {};
}

// The game's code checked as kelmora-check checks it, against the modules that the game's
// kelmora.xml switches on; empty when each of them finds the build kelmora is made for. The
// game is started either way: the plug-in itself leaves alone every module whose code differs.
std::wstring buildReport(const std::wstring& game) {
    const std::string file = ansiPathOf(game);
    const ExecutableVerdict verdict = checkExecutableFile(file);
    if (!verdict.comparable)
        return L"the game's code cannot be checked: the file " + game + L" " + wide(verdict.problem) +
               L"; the game is started all the same";
    PluginConfig config(joinedPath(PathBuffer(file.c_str()).parentFolder(), "kelmora"));
    config.load();
    const std::vector<ModuleFinding> findings = moduleFindings(verdict, config);
    bool matters = false;
    for (const ModuleFinding& finding : findings) matters = matters || finding.matters();
    if (!matters) return {};
    std::wstring text = game + L" is not the build kelmora is made for; the game is started all the "
                               L"same, and kelmora patches only the modules whose code it finds:";
    for (const ModuleFinding& finding : findings) text += L"\n  " + wide(finding.line());
    return text;
}

// What the plug-in will switch on in this game, when the answer is nothing: the game then
// runs as without kelmora, and a player who meant to mod it should hear why.
std::wstring configurationWarning(const std::wstring& game) {
    const PathBuffer pluginFolder = joinedPath(PathBuffer(ansiPathOf(game).c_str()).parentFolder(), "kelmora");
    // A folder that no path text holds: the plug-in itself says on the console that it reads nothing.
    if (pluginFolder.text()[0] == '\0') return {};
    const std::wstring file = wide(pluginFolder.text()) + L"\\kelmora.xml";
    const wchar_t* const started = L"; the game is started all the same";
    switch (configurationState(pluginFolder)) {
    case ConfigurationState::Missing:
        return file + L" is missing, so kelmora switches nothing on: double-click kelmora-check.bat (or run "
                      L"kelmora-check.exe --setup) to make it from kelmora\\samples, then set enable=\"1\" on the "
                      L"modules you want" + started;
    case ConfigurationState::NotLoaded:
        return file + L" cannot be read or is not well-formed, so kelmora switches nothing on: "
                      L"kelmora-check.exe says why" + started;
    case ConfigurationState::NothingOn:
        return file + L" switches no module on, so the game runs unchanged: set enable=\"1\" on the modules "
                      L"you want (kelmora-check.exe shows what each will do)" + started;
    case ConfigurationState::SomethingOn:
        break;
    }
    return {};
}

int run(const Messages& messages) {
    const LaunchRequest request = parseCommandLine(GetCommandLineW());
    if (request.showUsage) {
        if (messages.useMessageBoxes()) {
            messages.information(kUsage);
        } else {
            std::fprintf(stdout, "%s\n", ansiText(kUsage).c_str());
        }
        return 0;
    }
    if (request.showVersion) {
        const std::wstring version = L"kelmora-run " + wide(KELMORA_VERSION_TEXT);
        if (messages.useMessageBoxes()) messages.information(version);
        else std::fprintf(stdout, "%s\n", ansiText(version.c_str()).c_str());
        return 0;
    }
    if (!request.error.empty()) {
        messages.error(request.error + L"\n" + kUsage);
        return kLauncherFailed;
    }
    std::wstring error;
    const std::wstring game = request.gameName.empty() ? findGame(error) : locateGame(request.gameName);
    if (game.empty()) {
        messages.error(error);
        return kLauncherFailed;
    }
    const std::wstring gameProblem =
        sameFile(game, launcherPath()) ? game + L" is the launcher itself: name the game's executable"
                                       : gameRefusal(game);
    if (!gameProblem.empty()) {
        messages.error(gameProblem);
        return kLauncherFailed;
    }
    const std::wstring dll =
        request.dllPath.empty() ? launcherFolder() + L"\\kelmora.dll" : fullPath(request.dllPath);
    const std::wstring dllProblem = dllRefusal(dll);
    if (!dllProblem.empty()) {
        messages.error(dllProblem);
        return kLauncherFailed;
    }

    const std::wstring report = buildReport(game);
    if (!report.empty()) messages.warning(report);
    const std::wstring configuration = configurationWarning(game);
    if (!configuration.empty()) messages.warning(configuration);

    GameProcess process;
    if (!process.startSuspended(game, request.gameArguments, folderOf(game), error)) {
        messages.error(L"cannot start " + game + L": " + error);
        return kLauncherFailed;
    }
    const ULONGLONG started = GetTickCount64();
    switch (process.loadPlugin(dll, error)) {
    case GameProcess::Load::Refused:
        messages.error(L"cannot load " + dll + L" into " + fileNameOf(game) + L": " + error +
                       L"; the game was ended before it ran");
        return kLauncherFailed;
    case GameProcess::Load::Bypassed:
        messages.error(L"cannot load " + dll + L" into " + fileNameOf(game) + L": " + error + L"; the game was ended");
        return kLauncherFailed;
    case GameProcess::Load::GameEnded:
        messages.error(game + L" did not start: " + error);
        return kLauncherFailed;
    case GameProcess::Load::RanWithout:
        messages.error(game + L" ran without kelmora: " + error);
        return kLauncherFailed;
    case GameProcess::Load::Loaded:
        break;
    }
    if (process.debuggerAtEntry())
        messages.warning(L"a debugger holds " + game + L": it set a breakpoint at the game's entry point, where the "
                         L"launcher's jump to kelmora's loader stands; kelmora was loaded when the debugger let the "
                         L"game go on, and the game runs with it");
    const DWORD exitCode = process.waitForExit();
    // A front end that starts the game and ends took kelmora with it: the game runs without.
    if (GetTickCount64() - started < kFrontEndMilliseconds && leftAProcessRunning(process.processId())) {
        const std::vector<std::wstring> games = gameExecutablesIn(folderOf(game));
        bool holdsTheGamesCode = false;
        for (const std::wstring& path : games) holdsTheGamesCode = holdsTheGamesCode || sameFile(path, game);
        if (!holdsTheGamesCode) {
            // The one executable beside it that holds the game's code is the one to name.
            const std::wstring name = games.size() == 1 ? quoted(fileNameOf(games[0])) : L"GAME.exe";
            messages.error(game + L" ended soon after starting another program, and its code is not the "
                           L"game's: it may be a front end that starts the game, and kelmora was loaded into "
                           L"it, not into the game; name the game's own executable: kelmora-run.exe " + name);
            return kLauncherFailed;
        }
    }
    return static_cast<int>(exitCode);
}

} // namespace
} // namespace launcher

int main() {
    const launcher::Messages messages;
    return launcher::run(messages);
}
