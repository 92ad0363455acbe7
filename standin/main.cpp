// The stand-in game's executable. Its game folder is its own folder. It prepares the host
// image, loads the plug-in with LoadLibraryA (kelmora.dll beside it, --plugin PATH, or
// none with --no-plugin) and then runs the commands of its command line in order.
#include "command.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string exeFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (slash) *slash = '\0';
    return path;
}

void printUsage() {
    std::fprintf(stderr, "usage: standin [--no-plugin | --plugin PATH] [COMMAND ARGS...]...\n");
    for (const auto& command : standin::commands())
        std::fprintf(stderr, "  %s\n", command.usage);
}

const standin::Command* findCommand(const char* name) {
    for (const auto& command : standin::commands())
        if (std::strcmp(command.name, name) == 0) return &command;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    std::string plugin = exeFolder() + "\\kelmora.dll";
    bool loadPlugin = true;
    int next = 1;
    for (; next < argc; ++next) {
        if (std::strcmp(argv[next], "--no-plugin") == 0) {
            loadPlugin = false;
        } else if (std::strcmp(argv[next], "--plugin") == 0 && next + 1 < argc) {
            plugin = argv[++next];
        } else if (std::strcmp(argv[next], "--help") == 0) {
            printUsage();
            return 0;
        } else {
            break;
        }
    }

    standin::runPreparations();

    if (loadPlugin) {
        if (!LoadLibraryA(plugin.c_str())) {
            std::fprintf(stderr, "standin: cannot load the plug-in %s (error %lu)\n",
                         plugin.c_str(), GetLastError());
            return 2;
        }
    }
    std::fflush(stdout);

    while (next < argc) {
        const standin::Command* command = findCommand(argv[next]);
        if (!command) {
            std::fprintf(stderr, "standin: unknown command '%s'\n", argv[next]);
            printUsage();
            return 64;
        }
        if (next + command->argumentCount >= argc) {
            std::fprintf(stderr, "standin: %s needs %d argument(s): %s\n", command->name,
                         command->argumentCount, command->usage);
            return 64;
        }
        standin::Arguments arguments(argv + next + 1, argv + next + 1 + command->argumentCount);
        int result = command->run(arguments);
        std::fflush(stdout);
        if (result != 0) return result;
        next += 1 + command->argumentCount;
    }
    return 0;
}
