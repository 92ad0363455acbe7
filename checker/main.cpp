// kelmora-check: prints what the plug-in will do with a game folder, without the game. It
// runs the plug-in's own code: the configuration walk, the path rules, the selectors (in a
// blank copy of the host's memory that this program carries at the host's addresses) and
// the archive patch table.
#include "check_context.h"
#include "core/ansi_text.h"
#include "core/path_buffer.h"
#include "startup/startup.h"
#include "game_code_check.h"
#include "game_folder_check.h"
#include "kelmora_version.h"
#include "report.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const char usage[] =
    "usage: kelmora-check.exe [--quiet | --list] [--setup] [--exe FILE] [game folder]\n"
    "  Prints what kelmora will do with the game folder (default: the folder of\n"
    "  kelmora-check.exe): kelmora.xml and each module's verdict, with its data file, patch\n"
    "  folders and ratio; per archive in img the patch files taken, overridden and passed\n"
    "  over; whether the game's executable holds the code that the modules patch; then\n"
    "  the problems and warnings, and the verdict.\n"
    "  --quiet     print only the problems and warnings, and the verdict\n"
    "  --list      print everything where it arises: every patch file, every entry replaced,\n"
    "              every record of the data files\n"
    "  --setup     first install: when kelmora\\kelmora.xml does not exist, make it and the\n"
    "              data files from kelmora\\samples (every module off); replaces no file\n"
    "  --exe FILE  the game's executable to compare (default: the executables of the\n"
    "              game folder that hold code at the game's addresses)\n"
    "  --version   print the version\n"
    "  Exit code: 0 when everything loads as written (warnings included), 1 when something\n"
    "  will be ignored or fail, 2 for a wrong command line.\n";

// The folder as an absolute path without a trailing backslash (a drive's root keeps its own).
std::wstring absoluteFolder(const std::wstring& folder) {
    wchar_t full[32768] = {};
    const DWORD length = GetFullPathNameW(folder.c_str(), 32768, full, nullptr);
    std::wstring path = length == 0 || length >= 32768 ? folder : std::wstring(full, length);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// The game folder, read by its wide-character name, in the form the plug-in's own paths
// take it (the long form, or the short one when the long one does not survive the ANSI
// code page), and its name as the code page shows it ('?' for what it lacks).
struct GameFolderName {
    PathBuffer path;  // empty when neither form will do
    std::string shown;
    bool shortForm = false;
};

GameFolderName gameFolderName(const std::wstring& folder) {
    GameFolderName name;
    name.path = PathBuffer::fromWidePath(folder.c_str());
    name.shown = ansiText(folder.c_str());
    name.shortForm = name.path.text()[0] != '\0' && name.shown != name.path.text();
    return name;
}

// The command line's arguments as written, in wide characters.
std::vector<std::wstring> wideArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
    LocalFree(list);
    return arguments;
}

std::wstring ownFolder() {
    wchar_t module[32768] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, 32768);
    std::wstring path(module, length < 32768 ? length : 0);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    Listing listing = Listing::Summary;
    bool setup = false;
    const char* folder = nullptr;
    int folderArgument = 0;
    std::string executable;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quiet" || argument == "--list") {
            const Listing asked = argument == "--quiet" ? Listing::Quiet : Listing::Full;
            if (listing != Listing::Summary && listing != asked) {
                std::fprintf(stderr, "kelmora-check: --quiet and --list exclude each other\n%s", usage);
                return 2;
            }
            listing = asked;
        } else if (argument == "--setup") {
            setup = true;
        } else if (argument == "--version") {
            std::printf("kelmora-check %s\n", KELMORA_VERSION_TEXT);
            return 0;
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
            folderArgument = i;
        }
    }

    // Paths and texts are bytes of the ANSI code page: show them in it, then give the
    // console back its own code page.
    const UINT consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != GetACP()) SetConsoleOutputCP(GetACP());

    // The folder by its wide-character name, so that one the code page cannot hold is still
    // found (in its short form) rather than read as "????".
    const std::vector<std::wstring> arguments = wideArguments();
    std::wstring wideFolder = ownFolder();
    if (folder) {
        const bool same = static_cast<int>(arguments.size()) == argc;
        wideFolder = same ? arguments[folderArgument] : std::wstring(folder, folder + std::strlen(folder));
    }
    const GameFolderName name = gameFolderName(absoluteFolder(wideFolder));
    Report report(listing);
    const PathBuffer& gameFolder = name.path;
    CheckContext context{report, gameFolder, joinedPath(gameFolder, "kelmora")};
    context.setup = setup;
    if (gameFolder.text()[0] == '\0') {
        report.info(0, std::string("kelmora-check ") + kelmoraVersion);
        report.info(0, "game folder: " + name.shown);
        report.problem(Place(name.shown),
                       "the folder's path holds characters that the ANSI code page lacks, and it has no short "
                       "form without them (or either form is longer than 259 bytes): the plug-in reads "
                       "nothing here, and says so on the console");
    } else {
        if (name.shortForm)
            context.gameFolderNote = " (the short form of " + name.shown +
                                     ", whose name the ANSI code page cannot hold: the plug-in uses it too)";
        // A file far larger than any real one can still exhaust this program's memory: it
        // then says so and ends with its problem code, as the guide lists.
        try {
            checkGameFolder(context);
            checkGameCode(context, executable);
        } catch (const std::bad_alloc&) {
            report.problem(Place(gameFolder.text()),
                           "kelmora-check ran out of memory: a file here is too large for it to check; the lines "
                           "before this one are what it found");
        }
    }

    report.print();
    std::fflush(stdout);
    if (consoleCodePage != 0 && consoleCodePage != GetACP()) SetConsoleOutputCP(consoleCodePage);
    return report.problems() == 0 ? 0 : 1;
}
