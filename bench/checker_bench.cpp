// kelmora-check on a pack of 17,000 patch files, against listing the same folders: both run
// as a program of their own in the same game folder, alternating, so that the process start
// and the file system's caches weigh alike. The listing is this program started again with
// --list-folders: it walks the img and patch folders with FindFirstFile and prints every name,
// which is the least any checker of the pack has to do.
#include "bench_support.h"
#include "support/game_folder.h"
#include "support/paths.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Five archives of 2,800 entries: the first patch folder replaces every entry, a later one
// 600 of each again (17,000 files, 3,000 of them overridden). Spread over five folders as a
// pack spreads over the game's archives (and since Wine makes a new file in a folder in
// time that grows with the files there).
constexpr int kArchives = 5;
constexpr int kEntries = 2800;
constexpr int kLaterFiles = 600;

// Prints every name below folder, as "dir /s /b" does; open: each file is also opened for
// reading and closed again, as the plug-in's folder scan does with every file it takes.
long long listFolder(const std::string& folder, bool open) {
    long long names = 0;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::string> folders;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::printf("%s\\%s\n", folder.c_str(), name.c_str());
        ++names;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(folder + "\\" + name);
        } else if (open) {
            const HANDLE file = CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& inner : folders) names += listFolder(inner, open);
    return names;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ownPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--list-folders" || std::string(argv[1]) == "--open-files")) {
        const bool open = std::string(argv[1]) == "--open-files";
        long long names = 0;
        for (int i = 2; i < argc; ++i) names += listFolder(argv[i], open);
        std::printf("%lld names\n", names);
        return 0;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

    GameFolder game("bench-checker");
    game.writeFile("kelmora-check.exe", readWhole(testpaths::checkerExe()));
    game.writeFile("bench_checker.exe", readWhole(ownPath()));
    game.writeFile("kelmora/kelmora.xml",
                   "<KELMORA><Configuration><Modules><Module name=\"AFSPatch\" enable=\"1\">"
                   "<PatchFolder>patches</PatchFolder><PatchFolder>later</PatchFolder></Module>"
                   "</Modules></Configuration></KELMORA>\n");
    for (int archive = 0; archive < kArchives; ++archive) {
        const std::string name = "pack_" + std::to_string(archive) + ".afs";
        game.writeFile("img/" + name, bench::archiveBytes(std::vector<std::uint32_t>(kEntries, 16), true));
        std::vector<std::string> first, later;
        for (int entry = 0; entry < kEntries; ++entry) first.push_back("file_" + std::to_string(entry) + ".bin");
        for (int entry = 0; entry < kLaterFiles; ++entry) later.push_back("again_" + std::to_string(entry * 4) + ".bin");
        game.writeFiles("kelmora/patches/" + name, first, "x");
        game.writeFiles("kelmora/later/" + name, later, "yy");
    }

    struct Way {
        const char* name;
        std::string program, arguments;
        std::vector<double> times;
        std::size_t lines = 0, bytes = 0;
    };
    Way ways[] = {
        {"listing the folders (FindFirstFile, every name printed)", "bench_checker.exe",
         "--list-folders img kelmora\\patches kelmora\\later", {}},
        {"listing the folders and opening every file once", "bench_checker.exe",
         "--open-files img kelmora\\patches kelmora\\later", {}},
        {"`kelmora-check.exe` (the summary)", "kelmora-check.exe", "", {}},
        {"`kelmora-check.exe --quiet`", "kelmora-check.exe", "--quiet", {}},
        {"`kelmora-check.exe --list`", "kelmora-check.exe", "--list", {}},
    };
    const std::size_t count = sizeof ways / sizeof ways[0];
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t k = 0; k < count; ++k) {
            Way& way = ways[(k + static_cast<std::size_t>(round + 1)) % count];  // a new order each round
            const bench::Clock::time_point start = bench::Clock::now();
            const GameFolder::Run run = game.runProgram(way.program, way.arguments, {}, 600000);
            const double time = bench::nanosecondsSince(start);
            if (run.exitCode != 0) {
                std::fprintf(stderr, "bench_checker: %s %s failed (%d): %s\n%s\n", way.program.c_str(),
                             way.arguments.c_str(), run.exitCode, run.errors.c_str(), run.output.substr(0, 2000).c_str());
                return 1;
            }
            way.lines = lineCount(run.output);
            way.bytes = run.output.size();
            if (round >= 0) way.times.push_back(time);
        }
    }

    std::printf("## The checker at 17,000 patch files\n\n");
    std::printf("%d archives of %d entries; the first patch folder replaces every entry, a later one %d\n"
                "entries of each again (17,000 files, 3,000 of them overridden). Each way runs as a program of\n"
                "its own in the game folder, its output read through a pipe; %d rounds, the order changing\n"
                "each round, after one round not counted. The ratio is each round's time over that round's\n"
                "listing of the same folders. The plug-in's own folder scan, which the checker runs, opens\n"
                "every file it takes, as the game's reads will: that, not the listing, is most of its time.\n\n",
                kArchives, kEntries, kLaterFiles, rounds);
    std::printf("| way | median time | ratio to the listing | lines of output | bytes of output |\n"
                "|---|---:|---:|---:|---:|\n");
    for (const Way& way : ways) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < way.times.size(); ++i) ratios.push_back(way.times[i] / ways[0].times[i]);
        std::printf("| %s | %s | %s | %zu | %zu |\n", way.name, bench::formatTime(bench::median(way.times)).c_str(),
                    bench::formatRatioRange(ratios).c_str(), way.lines, way.bytes);
    }
    std::vector<double> summaryRatios, openRatios;
    for (std::size_t i = 0; i < ways[2].times.size(); ++i) {
        summaryRatios.push_back(ways[2].times[i] / ways[0].times[i]);
        openRatios.push_back(ways[2].times[i] / ways[1].times[i]);
    }
    // One line each: the report's closing note gathers the Goal and Result lines.
    const double toListing = bench::median(summaryRatios);
    const double toOpening = bench::median(openRatios);
    const bool met = ways[2].lines <= 50 && toOpening <= 1.2;
    std::printf("\nGoal: the default output at 17,000 files at most 50 lines (a screen or two), and the check within "
                "1.2x of listing the folders and opening every file once, the least the plug-in's own scan does: %s.\n",
                met ? "met" : "missed");
    std::printf("Result: the summary is %zu lines; kelmora-check takes %s times as long as listing the folders, "
                "%s times as long as listing them and opening every file once.\n\n",
                ways[2].lines, bench::formatRatio(toListing).c_str(), bench::formatRatio(toOpening).c_str());
    return 0;
}
