// kelmora-check: prints what the plug-in will do with a game folder, without the game. It
// runs the plug-in's own code: the configuration walk, the path rules, the selectors (in a
// blank copy of the host's memory that this program carries at the host's addresses) and
// the archive patch table.
#include "check_context.h"
#include "game_code_check.h"
#include "game_folder_check.h"
#include "log_capture.h"
#include "report.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char usage[] =
    "usage: kelmora-check.exe [--quiet] [--exe FILE] [game folder]\n"
    "  Prints what kelmora will do with the game folder (default: the folder of\n"
    "  kelmora-check.exe): kelmora.xml, each module with its data file, patch folders and\n"
    "  ratio, the archives in img with the entries replaced, and whether the game's\n"
    "  executable holds the code that AFSPatch and ExhibitionCategorySelector patch.\n"
    "  --quiet     print only the problems and warnings\n"
    "  --exe FILE  the game's executable to compare (default: the executables of the\n"
    "              game folder that hold code at the game's addresses)\n"
    "  Exit code: 0 when everything loads as written (warnings included), 1 when something\n"
    "  will be ignored or fail, 2 for a wrong command line.\n";

// The folder as an absolute path without a trailing backslash (a drive's root keeps its own).
PathBuffer absoluteFolder(const char* folder) {
    char full[MAX_PATH + 1] = {};
    const DWORD length = GetFullPathNameA(folder, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return PathBuffer(folder);
    std::size_t end = std::strlen(full);
    while (end > 3 && (full[end - 1] == '\\' || full[end - 1] == '/')) full[--end] = '\0';
    return PathBuffer(full);
}

} // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    const char* folder = nullptr;
    std::string executable;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quiet") {
            quiet = true;
        } else if (argument == "--exe") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kelmora-check: --exe needs a file\n%s", usage);
                return 2;
            }
            executable = argv[++i];
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument.rfind("--", 0) == 0 || folder) {
            std::fprintf(stderr, "kelmora-check: unexpected argument '%s'\n%s", argv[i], usage);
            return 2;
        } else {
            folder = argv[i];
        }
    }

    // Paths and texts are bytes of the ANSI code page: show them in it, then give the
    // console back its own code page.
    const UINT consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != GetACP()) SetConsoleOutputCP(GetACP());

    const PathBuffer gameFolder = folder ? absoluteFolder(folder) : PathBuffer::exeFolder();
    Report report(quiet);
    LogCapture capture;
    CheckContext context{report, capture, gameFolder, gameFolder.join("kelmora")};
    checkGameFolder(context);
    checkGameCode(context, executable);
    if (!capture.ready())
        report.problem(Place(gameFolder.text()),
                       "no temporary file for the selectors' own lines: what they cut or drop is not shown");

    if (!quiet) {
        const std::string warnings =
            report.warnings() ? " (" + numbered(report.warnings(), "warning", "warnings") +
                                    ": taken as written, but see what they say)"
                              : std::string();
        if (report.problems() == 0)
            std::printf("no problems: kelmora takes everything as written%s\n", warnings.c_str());
        else
            std::printf("%s: kelmora will ignore or fail on what they name%s\n",
                        numbered(report.problems(), "problem", "problems").c_str(), warnings.c_str());
    }
    std::fflush(stdout);
    if (consoleCodePage != 0 && consoleCodePage != GetACP()) SetConsoleOutputCP(consoleCodePage);
    return report.problems() == 0 ? 0 : 1;
}
