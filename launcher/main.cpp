// kelmora-run.exe: starts the game with kelmora.dll in it, changing nothing on disk. The
// game's executable is created suspended, the plug-in is loaded into it by a thread that
// calls LoadLibraryA, so that its start-up runs before any of the game's own code, and then
// the game runs; the launcher waits for it and returns its exit code.
#include "command_line.h"
#include "core/configuration_state.h"
#include "executable_check.h"
#include "game_process.h"
#include "image_kind.h"
#include "kelmora_version.h"
#include "messages.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace launcher {
namespace {

// The launcher's own failures, told apart from the game's exit codes by their message.
constexpr int kLauncherFailed = 1;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string launcherPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string launcherFolder() { return folderOf(launcherPath()); }

// The two paths name one file (compared by volume and file index, so that another spelling
// of the path or a hard link counts as the same).
bool sameFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::string* paths[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        HANDLE file = CreateFileA(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

std::string fullPath(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

// A game named without a folder is looked for in the current directory and then beside the
// launcher (a shortcut whose "Start in" is some other folder).
std::string locateGame(const std::string& name) {
    const std::string here = fullPath(name);
    if (!PathIsRelativeA(name.c_str()) || imageKindOf(here) != ImageKind::Missing) return here;
    const std::string beside = fullPath(launcherFolder() + "\\" + name);
    return imageKindOf(beside) != ImageKind::Missing ? beside : here;
}

// Why a file cannot be started as the game; empty when it can.
std::string gameRefusal(const std::string& path) {
    switch (imageKindOf(path)) {
    case ImageKind::Missing:
        return "cannot find the game's executable " + path;
    case ImageKind::Unreadable:
        return "cannot read the game's executable " + path;
    case ImageKind::NotPe:
        return path + " is not a Windows program (no PE32 image): name the game's executable";
    case ImageKind::Pe64:
        return path + " is a 64-bit program: kelmora and the game it serves are 32-bit";
    case ImageKind::OtherMachine:
        return path + " is not a program for x86 processors: kelmora serves the 32-bit game";
    case ImageKind::Library32:
        return path + " is a DLL, not a program: name the game's executable";
    case ImageKind::Program32:
        break;
    }
    return {};
}

// Why a file cannot be loaded as the plug-in; empty when it may be tried.
std::string dllRefusal(const std::string& path) {
    switch (imageKindOf(path)) {
    case ImageKind::Missing:
        return "cannot find the plug-in " + path;
    case ImageKind::Unreadable:
        return "cannot read the plug-in " + path;
    case ImageKind::NotPe:
    case ImageKind::Pe64:
    case ImageKind::OtherMachine:
    case ImageKind::Program32:
        return path + " is not a 32-bit Windows DLL: the game cannot load it";
    case ImageKind::Library32:
        break;
    }
    return {};
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Without a name, the game is the one executable in the launcher's folder that holds the
// game's code, found as kelmora-check finds it. Empty, with error set, for none or several.
std::string findGame(std::string& error) {
    const std::string folder = launcherFolder();
    // The launcher's own image may reach the game's addresses too: it is never the game.
    std::vector<std::string> found;
    for (const std::string& path : findGameExecutables(folder))
        if (!sameFile(path, launcherPath())) found.push_back(path);
    if (found.size() == 1) return found[0];
    std::vector<std::string> names;
    if (found.empty()) {
        names = executableFilesIn(folder);
        error = "no executable in " + folder + " holds the game's code (" +
                (names.empty() ? std::string("it holds no executable") : "found: " + joined(names)) +
                "); name the game's executable: kelmora-run.exe GAME.exe, or drag it onto "
                "kelmora-run.exe";
    } else {
        for (const std::string& path : found) names.push_back(fileNameOf(path));
        error = std::to_string(found.size()) + " executables in " + folder +
                " hold the game's code: " + joined(names) +
                "; name the one to start: kelmora-run.exe " + names[0];
    }
    return {};
}

// The game's code checked as kelmora-check checks it; empty when every patching module
// finds the build kelmora is made for. The game is started either way: the plug-in itself
// leaves alone every module whose code differs.
std::string buildReport(const std::string& game) {
    const ExecutableVerdict verdict = checkExecutableFile(game);
    if (verdict.allMatch()) return {};
    if (!verdict.comparable)
        return "the game's code cannot be checked: the file " + game + " " + verdict.problem +
               "; the game is started all the same";
    std::string text = game + " is not the build kelmora is made for; the game is started all "
                       "the same, and kelmora patches only the modules whose code it finds:";
    for (const ModuleCodeVerdict& module : verdict.modules) text += "\n  " + module.line();
    return text;
}

// What the plug-in will switch on in this game, when the answer is nothing: the game then
// runs as without kelmora, and a player who meant to mod it should hear why.
std::string configurationWarning(const std::string& game) {
    const PathBuffer pluginFolder = PathBuffer(folderOf(game).c_str()).join("kelmora");
    const std::string file = std::string(pluginFolder.text()) + "\\kelmora.xml";
    const char* const started = "; the game is started all the same";
    switch (configurationState(pluginFolder)) {
    case ConfigurationState::Missing:
        return file + " is missing, so kelmora switches nothing on: double-click kelmora-check.bat (or run "
                      "kelmora-check.exe --setup) to make it from kelmora\\samples, then set enable=\"1\" on the "
                      "modules you want" + started;
    case ConfigurationState::NotLoaded:
        return file + " cannot be read or is not well-formed, so kelmora switches nothing on: "
                      "kelmora-check.exe says why" + started;
    case ConfigurationState::NothingOn:
        return file + " switches no module on, so the game runs unchanged: set enable=\"1\" on the modules "
                      "you want (kelmora-check.exe shows what each will do)" + started;
    case ConfigurationState::SomethingOn:
        break;
    }
    return {};
}

int run(const Messages& messages) {
    const LaunchRequest request = parseCommandLine(GetCommandLineA());
    if (request.showUsage) {
        if (messages.useMessageBoxes()) {
            messages.information(kUsage);
        } else {
            std::printf("%s\n", kUsage);
        }
        return 0;
    }
    if (request.showVersion) {
        const std::string version = std::string("kelmora-run ") + KELMORA_VERSION_TEXT;
        if (messages.useMessageBoxes()) messages.information(version);
        else std::printf("%s\n", version.c_str());
        return 0;
    }
    if (!request.error.empty()) {
        messages.error(request.error + "\n" + kUsage);
        return kLauncherFailed;
    }
    std::string error;
    const std::string game =
        request.gameName.empty() ? findGame(error) : locateGame(request.gameName);
    if (game.empty()) {
        messages.error(error);
        return kLauncherFailed;
    }
    const std::string gameProblem =
        sameFile(game, launcherPath()) ? game + " is the launcher itself: name the game's executable"
                                       : gameRefusal(game);
    if (!gameProblem.empty()) {
        messages.error(gameProblem);
        return kLauncherFailed;
    }
    const std::string dll =
        request.dllPath.empty() ? launcherFolder() + "\\kelmora.dll" : fullPath(request.dllPath);
    const std::string dllProblem = dllRefusal(dll);
    if (!dllProblem.empty()) {
        messages.error(dllProblem);
        return kLauncherFailed;
    }

    const std::string report = buildReport(game);
    if (!report.empty()) messages.warning(report);
    const std::string configuration = configurationWarning(game);
    if (!configuration.empty()) messages.warning(configuration);

    GameProcess process;
    if (!process.startSuspended(game, request.gameArguments, folderOf(game), error)) {
        messages.error("cannot start " + game + ": " + error);
        return kLauncherFailed;
    }
    if (!process.loadLibrary(dll, error)) {
        messages.error("cannot load " + dll + " into " + fileNameOf(game) + ": " + error +
                       "; the game was ended before it ran");
        return kLauncherFailed;
    }
    return static_cast<int>(process.resumeAndWait());
}

} // namespace
} // namespace launcher

int main() {
    const launcher::Messages messages;
    return launcher::run(messages);
}
