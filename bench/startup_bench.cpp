// Start-up and memory of the plug-in in the stand-in game.
//
// 1. The time DllMain holds the loader lock: LoadLibraryA of kelmora.dll timed inside the
//    stand-in (load-plugin), with every module on and the kit's sample data files, against
//    the same DLL in a game folder without kelmora.xml (every module off). Rounds alternate.
// 2. The memory the plug-in keeps: committed private bytes and working set before and after
//    its load and after the game has loaded 17 archives of 20,000 entries each (200 of each
//    replaced by loose files), against the same loads without the plug-in.
// Prints a Markdown section. Usage: bench_startup [ROUNDS]
#include "bench_support.h"

#include "support/game_folder.h"
#include "support/paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kArchives = 17;
constexpr std::uint32_t kEntriesPerArchive = 20000;
constexpr std::uint32_t kReplacedPerArchive = 200;

std::string sourceFile(const std::string& relative) {
    std::ifstream in(testpaths::sourceDir() + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kit's commented configuration with every module switched on.
std::string everyModuleOn() {
    std::string text = sourceFile("dist/kelmora/kelmora.xml");
    for (std::size_t at; (at = text.find("enable=\"0\"")) != std::string::npos;) text.replace(at, 10, "enable=\"1\"");
    return text;
}

std::string archiveName(std::uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "bench_%02u.afs", number);
    return name;
}

void writeGame(const GameFolder& game, bool configured) {
    if (configured) {
        const std::string configuration = everyModuleOn();
        if (configuration.find("enable=\"1\"") == std::string::npos) {
            std::fprintf(stderr, "bench_startup: dist/kelmora/kelmora.xml was not found\n");
            std::exit(1);
        }
        game.writeFile("kelmora/kelmora.xml", configuration);
        for (const char* data : {"music.xml", "stadium.xml", "exhibition.xml"})
            game.writeFile(std::string("kelmora/") + data, sourceFile(std::string("dist/kelmora/") + data));
    }
    std::vector<std::uint32_t> sizes(kEntriesPerArchive);
    for (std::uint32_t i = 0; i < kEntriesPerArchive; ++i) sizes[i] = 2048 + 64 * (i % 100);
    const std::string toc = bench::archiveBytes(sizes, true);
    for (std::uint32_t n = 0; n < kArchives; ++n) {
        game.writeFile("img/" + archiveName(n), toc);
        if (!configured) continue;
        for (std::uint32_t i = 0; i < kReplacedPerArchive; ++i)
            game.writeFile("kelmora/patches/" + archiveName(n) + "/file_" + std::to_string(i * 97) + ".bin",
                           std::string(100, 'r'));
    }
}

double fieldOf(const GameFolder::Run& run, const std::string& tag, std::size_t line, std::size_t field) {
    const auto lines = bench::taggedLines(run.output, tag);
    if (run.exitCode != 0 || lines.size() <= line || lines[line].size() <= field) {
        std::fprintf(stderr, "bench_startup: the stand-in failed (%d): %s\n%s\n", run.exitCode,
                     run.errors.c_str(), run.output.c_str());
        std::exit(1);
    }
    return std::atof(lines[line][field].c_str());
}

std::string mebibytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    GameFolder configured("bench-startup-on");
    GameFolder bare("bench-startup-off");
    writeGame(configured, true);
    writeGame(bare, false);

    // 1. Start-up.
    std::vector<double> on, off, ratios;
    for (int round = -1; round < rounds; ++round) {
        double t[2] = {};
        for (int half = 0; half < 2; ++half) {
            const int which = (round + half + 2) % 2;
            const GameFolder& game = which == 0 ? configured : bare;
            t[which] = fieldOf(game.run("--no-plugin load-plugin kelmora.dll"), "load-plugin", 0, 1);
        }
        if (round < 0) continue;
        on.push_back(t[0]);
        off.push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }

    // 2. Memory, in one process each: before and after the plug-in, then after the archives.
    std::string loads;
    for (std::uint32_t n = 0; n < kArchives; ++n)
        loads += " load-archive " + std::to_string(n) + " img\\" + archiveName(n);
    const GameFolder::Run plugin =
        configured.run("--no-plugin memory load-plugin kelmora.dll memory" + loads + " memory", {}, 600000);
    const GameFolder::Run plain = configured.run("--no-plugin memory" + loads + " memory", {}, 600000);
    const double privateStart = fieldOf(plugin, "memory", 1, 1) - fieldOf(plugin, "memory", 0, 1);
    const double workingStart = fieldOf(plugin, "memory", 1, 2) - fieldOf(plugin, "memory", 0, 2);
    const double privateLoads = fieldOf(plugin, "memory", 2, 1) - fieldOf(plugin, "memory", 1, 1);
    const double workingLoads = fieldOf(plugin, "memory", 2, 2) - fieldOf(plugin, "memory", 1, 2);
    const double privateGame = fieldOf(plain, "memory", 1, 1) - fieldOf(plain, "memory", 0, 1);
    const double workingGame = fieldOf(plain, "memory", 1, 2) - fieldOf(plain, "memory", 0, 2);
    const double tables = privateLoads - privateGame;
    const double tocSize = 2048.0 * ((8 + 8 * kEntriesPerArchive) / 2048 + 1);
    const double slots = 260.0 * kEntriesPerArchive * kArchives;
    const double expected = kArchives * 2 * tocSize + slots;
    const double replacedSlots = 260.0 * kReplacedPerArchive * kArchives;

    std::printf("## Start-up and memory under Wine\n\n");
    std::printf("### The time DllMain holds the loader lock\n\n");
    std::printf("`LoadLibraryA(\"kelmora.dll\")` timed inside the stand-in, which has prepared its host image\n"
                "and loaded nothing else. Every module on: the kit's `kelmora.xml` with every `enable` set to\n"
                "\"1\" (Console and Log off) and its sample music, stadium and exhibition files. Every module\n"
                "off: the same DLL in a game folder without `kelmora.xml`. %d rounds, the two alternating.\n\n",
                rounds);
    std::printf("| every module on | every module off | ratio on / off |\n|---:|---:|---:|\n");
    std::printf("| %s | %s | %s |\n\n", bench::formatTime(bench::median(on)).c_str(),
                bench::formatTime(bench::median(off)).c_str(), bench::formatRatioRange(ratios).c_str());
    std::vector<double> differences;
    for (std::size_t i = 0; i < on.size(); ++i) differences.push_back(on[i] - off[i]);
    std::printf("Most of either time is the loader mapping the DLL; the modules' own work under the lock is\n"
                "the difference, %s per load (median of the rounds' differences).\n\n",
                bench::formatTime(bench::median(differences)).c_str());

    std::printf("### The memory the plug-in keeps\n\n");
    std::printf("Committed private bytes (every committed private region, touched or not) and working set,\n"
                "in one stand-in process with the plug-in (every module on) and one without, while the game\n"
                "loads %u archives of %u entries each, %u of each replaced by loose files.\n\n",
                kArchives, kEntriesPerArchive, kReplacedPerArchive);
    std::printf("| | private bytes | working set |\n|---|---:|---:|\n");
    std::printf("| the plug-in's start-up | %s | %s |\n", mebibytes(privateStart).c_str(), mebibytes(workingStart).c_str());
    std::printf("| %u archive loads with the plug-in | %s | %s |\n", kArchives, mebibytes(privateLoads).c_str(),
                mebibytes(workingLoads).c_str());
    std::printf("| %u archive loads without the plug-in | %s | %s |\n", kArchives, mebibytes(privateGame).c_str(),
                mebibytes(workingGame).c_str());
    std::printf("| the plug-in's %u tables (difference) | %s | %s |\n\n", kArchives, mebibytes(tables).c_str(),
                mebibytes(workingLoads - workingGame).c_str());
    std::printf("The tables hold two copies of the %.0f-byte table of contents block and %u path slots of\n"
                "260 bytes per archive: %s expected, %s of it path slots; measured %s (ratio %s).\n"
                "The slots are allocated zeroed and only a replaced entry's slot is written, so most of\n"
                "them are committed but never touched: the working set grows by %s only.\n\n",
                tocSize, kEntriesPerArchive, mebibytes(expected).c_str(), mebibytes(slots).c_str(),
                mebibytes(tables).c_str(), bench::formatRatio(tables / expected).c_str(),
                mebibytes(workingLoads - workingGame).c_str());
    const double shrunk = expected - slots + replacedSlots + 4.0 * kEntriesPerArchive * kArchives;
    std::printf("%s 100 MB (%.1f MB). Without changing behaviour the slots could be allocated for replaced\n"
                "entries only: an index of 4 bytes per entry into a pool of 260-byte slots, filled as\n"
                "the scan takes files (a later folder overwriting an entry reuses its slot). The queries\n"
                "stay constant-time lookups that allocate nothing. For these archives that is %s instead\n"
                "of %s (%s).\n\n",
                tables > 100e6 ? "Above" : "Below", tables / 1e6, mebibytes(shrunk).c_str(),
                mebibytes(expected).c_str(), bench::formatRatio(shrunk / expected).c_str());
    std::printf("Result: LoadLibraryA with every module on takes %sx the time with every module off (%s against "
                "%s); the %u tables take %s, %sx what their layout needs.\n\n",
                bench::formatRatio(bench::median(ratios)).c_str(), bench::formatTime(bench::median(on)).c_str(),
                bench::formatTime(bench::median(off)).c_str(), kArchives, mebibytes(tables).c_str(),
                bench::formatRatio(tables / expected).c_str());
    return 0;
}
