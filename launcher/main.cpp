// kelmora-run.exe: starts the game with kelmora.dll in it, changing nothing on disk. The
// game's executable is created suspended, the plug-in is loaded into it by a thread that
// calls LoadLibraryA, so that its start-up runs before any of the game's own code, and then
// the game runs; the launcher waits for it and returns its exit code.
#include "command_line.h"
#include "game_process.h"
#include "image_kind.h"
#include "messages.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>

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

std::string launcherFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return folderOf(path);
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
    if (!request.error.empty()) {
        messages.error(request.error + "\n" + kUsage);
        return kLauncherFailed;
    }
    if (request.gameName.empty()) {
        messages.error("name the game's executable\n" + std::string(kUsage));
        return kLauncherFailed;
    }

    const std::string game = locateGame(request.gameName);
    const std::string gameProblem = gameRefusal(game);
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

    GameProcess process;
    std::string error;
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
