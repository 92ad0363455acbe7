// Start-up and memory of the plug-in in the stand-in game.
//
// 1. The time DllMain holds the loader lock: LoadLibraryA of kelmora.dll timed inside the
//    stand-in (load-plugin), with every module on and the kit's sample data files, against
//    the same DLL in a game folder without kelmora.xml (every module off). Rounds alternate.
//    A second copy of the DLL, from another path, loaded after the first: it looks at the
//    first copy's marker and stops. The marker's claim and a later copy's look at it, timed
//    alone in this process.
// 2. The memory the plug-in keeps: committed private bytes and working set before and after
//    its load and after the game has loaded 17 archives of 20,000 entries each (200 of each
//    replaced by loose files), against the same loads without the plug-in; the tables'
//    bytes beside what their layout needs. Then one archive of 20,000 entries with every
//    entry replaced, and one whose header claims 1,000,000 entries in an 8-byte file.
// Prints a Markdown section. Usage: bench_startup [ROUNDS]
#include "bench_support.h"

#include "core/first_copy.h"

#include "support/game_folder.h"
#include "support/paths.h"

#include <algorithm>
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
constexpr std::uint32_t kClaimedEntries = 1000000;
constexpr double kTablesGoalBytes = 8.0 * 1024 * 1024;
constexpr double kLayoutGoalRatio = 1.2;
constexpr double kMarkerGoalShare = 0.02;

// Size of the table of contents block in bytes: an 8-byte header and 8 bytes per entry, taken in
// blocks of 2048. The integer division drops the remainder and the + 1 makes up for it, so 20,000
// entries give 160,008 / 2048 = 78, then 79 blocks or 161,792 bytes. A size that already fills its
// blocks still gets one more: 255 entries are exactly 2048 bytes and count as 4096.
double tocSizeOf(std::uint32_t entries) { return 2048.0 * ((8 + 8 * entries) / 2048 + 1); }

// Reads a whole file of the source tree in binary mode, so line ends stay as they are. A file that
// cannot be opened gives an empty string, not an error; writeGame notices this for the
// configuration by looking for a switched-on module in it.
std::string sourceFile(const std::string& relative) {
    std::ifstream in(testpaths::sourceDir() + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kit's commented configuration with every module switched on.
std::string everyModuleOn() {
    std::string text = sourceFile("dist/kelmora/samples/kelmora.xml");
    for (std::size_t at; (at = text.find("enable=\"0\"")) != std::string::npos;) text.replace(at, 10, "enable=\"1\"");
    return text;
}

// The number is padded to two digits, so 3 gives bench_03.afs. writeGame uses the name both for
// the archive in img and for its patch folder, and main uses it again in the load commands; the
// three have to agree.
std::string archiveName(std::uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "bench_%02u.afs", number);
    return name;
}

std::string replacementName(std::uint32_t entry) { return "file_" + std::to_string(entry) + ".bin"; }

// The bytes of the replaced paths as a table keeps them: each path with its terminator,
// and one byte before the first.
double pathBytes(const GameFolder& game, const std::string& archive, std::uint32_t files, std::uint32_t step) {
    // The single leading byte is counted just when there is at least one path, so a table without
    // replacements needs 0 bytes here. The step must be the one the files were written with, or
    // the lengths of the entry numbers in the names, and so the sum, would differ.
    double bytes = files != 0 ? 1 : 0;
    for (std::uint32_t i = 0; i < files; ++i)
        bytes += game.pathOf("kelmora/patches/" + archive + "/" + replacementName(i * step)).size() + 1;
    return bytes;
}

// Writes the 17 archives with their replacements; gives the bytes of their replaced paths.
double writeGame(const GameFolder& game, bool configured) {
    if (configured) {
        const std::string configuration = everyModuleOn();
        if (configuration.find("enable=\"1\"") == std::string::npos) {
            std::fprintf(stderr, "bench_startup: dist/kelmora/samples/kelmora.xml was not found\n");
            std::exit(1);
        }
        game.writeFile("kelmora/kelmora.xml", configuration);
        for (const char* data : {"music.xml", "stadium.xml", "exhibition.xml"})
            game.writeFile(std::string("kelmora/") + data, sourceFile(std::string("dist/kelmora/samples/") + data));
    }
    std::vector<std::uint32_t> sizes(kEntriesPerArchive);
    for (std::uint32_t i = 0; i < kEntriesPerArchive; ++i) sizes[i] = 2048 + 64 * (i % 100);
    const std::string toc = bench::archiveBytes(sizes, true);
    double paths = 0;
    for (std::uint32_t n = 0; n < kArchives; ++n) {
        game.writeFile("img/" + archiveName(n), toc);
        if (!configured) continue;
        for (std::uint32_t i = 0; i < kReplacedPerArchive; ++i)
            game.writeFile("kelmora/patches/" + archiveName(n) + "/" + replacementName(i * 97), std::string(100, 'r'));
        paths += pathBytes(game, archiveName(n), kReplacedPerArchive, 97);
    }
    // One archive with every entry replaced, and one that claims many entries in 8 bytes.
    game.writeFile("img/every.afs", toc);
    if (configured) {
        for (std::uint32_t i = 0; i < kEntriesPerArchive; ++i)
            game.writeFile("kelmora/patches/every.afs/" + replacementName(i), std::string(10, 'r'));
    }
    std::string claim = toc.substr(0, 4);
    for (int shift = 0; shift < 32; shift += 8) claim += static_cast<char>(kClaimedEntries >> shift & 0xFF);
    game.writeFile("img/claims.afs", claim);
    // The game's own copy of it: the game refuses a table of contents cut short.
    game.writeFile("img/claims-game.afs", bench::archiveBytes({2048}, true));
    return paths;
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

// The value may be a difference of two readings and thus negative; it is then printed with its
// minus sign.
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
    const double replacedPaths = writeGame(configured, true);
    writeGame(bare, false);

    // 1. Start-up.
    configured.writeFile("other/kelmora.dll", configured.readFile("kelmora.dll"));
    std::vector<double> on, off, ratios, second, secondRatios;
    for (int round = -1; round < rounds; ++round) {
        double t[2] = {};
        for (int half = 0; half < 2; ++half) {
            const int which = (round + half + 2) % 2;
            const GameFolder& game = which == 0 ? configured : bare;
            t[which] = fieldOf(game.run("--no-plugin load-plugin kelmora.dll"), "load-plugin", 0, 1);
        }
        const double later =
            fieldOf(configured.run("--no-plugin load-plugin kelmora.dll load-plugin other\\kelmora.dll"),
                    "load-plugin", 1, 1);
        if (round < 0) continue;
        on.push_back(t[0]);
        off.push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
        second.push_back(later);
        secondRatios.push_back(later / t[1]);
    }
    // The marker alone: its claim once (this program is then the first copy), and a later
    // copy's look at it, many times, every check made, with another module of the process
    // standing in for the later copy (not of the first's build, so it writes no line).
    const bench::Clock::time_point claimStart = bench::Clock::now();
    claimFirstCopy(GetModuleHandleA(nullptr));
    const double claim = bench::nanosecondsSince(claimStart);
    const HMODULE laterCopy = GetModuleHandleA("kernel32.dll");
    std::vector<double> looks;
    for (int i = 0; i < 2000; ++i) {
        const bench::Clock::time_point start = bench::Clock::now();
        claimFirstCopy(laterCopy);
        looks.push_back(bench::nanosecondsSince(start));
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
    const double tocSize = tocSizeOf(kEntriesPerArchive);
    const double index = 4.0 * kEntriesPerArchive * kArchives;
    const double layout = kArchives * 2 * tocSize + index + replacedPaths;
    const double slotLayout = kArchives * (2 * tocSize + 260.0 * kEntriesPerArchive);

    // One archive's table in a process of its own, against the same load without the
    // plug-in: the committed private bytes the load adds.
    auto oneTable = [&configured](const std::string& loadCommand) {
        const std::string load = " " + loadCommand + " memory";
        const GameFolder::Run plugin = configured.run("--no-plugin load-plugin kelmora.dll memory" + load, {}, 600000);
        const GameFolder::Run plain = configured.run("--no-plugin memory" + load, {}, 600000);
        return (fieldOf(plugin, "memory", 1, 1) - fieldOf(plugin, "memory", 0, 1)) -
               (fieldOf(plain, "memory", 1, 1) - fieldOf(plain, "memory", 0, 1));
    };
    const double everyTable = oneTable("load-archive 0 img\\every.afs");
    const double everyLayout = 2 * tocSize + 4.0 * kEntriesPerArchive +
                               pathBytes(configured, "every.afs", kEntriesPerArchive, 1);
    const double everySlotLayout = 2 * tocSize + 260.0 * kEntriesPerArchive;
    const double claimTable = oneTable("load-archive-from 0 img\\claims.afs img\\claims-game.afs");
    const double claimLayout = 2 * tocSizeOf(kClaimedEntries) + 4.0 * kClaimedEntries;
    const double claimSlotLayout = 2 * tocSizeOf(kClaimedEntries) + 260.0 * kClaimedEntries;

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
    std::printf("One copy at work per process: every start first claims a marker named by the process id (a\n"
                "small section of the paging file). A second copy of the DLL, from another path, loaded\n"
                "after the first (every module on), finds it, writes one line through the first copy's log\n"
                "and stops.\n\n");
    std::printf("| | time | ratio to every module off |\n|---|---:|---:|\n");
    std::printf("| a second copy's LoadLibraryA, in the same rounds | %s | %s |\n",
                bench::formatTime(bench::median(second)).c_str(), bench::formatRatioRange(secondRatios).c_str());
    std::printf("| the marker's claim, alone (once) | %s | %s |\n", bench::formatTime(claim).c_str(),
                bench::formatRatio(claim / bench::median(off)).c_str());
    std::printf("| a later copy's look at the marker, alone (median of %zu) | %s | %s |\n\n", looks.size(),
                bench::formatTime(bench::median(looks)).c_str(),
                bench::formatRatio(bench::median(looks) / bench::median(off)).c_str());
    const double markerShare = std::max(claim, bench::median(looks)) / bench::median(off);
    std::printf("Goal: the marker's claim and a later copy's look each at most %.0f%% of a load with every "
                "module off, and a second copy's load no longer than such a load: %s (%s, %sx).\n\n",
                100 * kMarkerGoalShare,
                markerShare <= kMarkerGoalShare && bench::median(second) <= bench::median(off) ? "met" : "missed",
                bench::formatRatio(markerShare).c_str(), bench::formatRatio(bench::median(secondRatios)).c_str());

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
    std::printf("A table holds two copies of the %.0f-byte table of contents block, an index of 4 bytes\n"
                "per entry and the paths of the replaced entries only: %s for the %u tables (%s of\n"
                "replaced paths), where N path slots of 260 bytes per table would take %s. Measured\n"
                "%s, %sx what the layout needs.\n\n",
                tocSize, mebibytes(layout).c_str(), kArchives, mebibytes(replacedPaths).c_str(),
                mebibytes(slotLayout).c_str(), mebibytes(tables).c_str(), bench::formatRatio(tables / layout).c_str());
    std::printf("| one table, in a process of its own | private bytes | its layout | with N slots of 260 bytes |\n"
                "|---|---:|---:|---:|\n");
    std::printf("| %u entries, every one replaced | %s | %s | %s |\n", kEntriesPerArchive,
                mebibytes(everyTable).c_str(), mebibytes(everyLayout).c_str(), mebibytes(everySlotLayout).c_str());
    std::printf("| %u entries claimed by an 8-byte file | %s | %s | %s |\n\n", kClaimedEntries,
                mebibytes(claimTable).c_str(), mebibytes(claimLayout).c_str(), mebibytes(claimSlotLayout).c_str());
    std::printf("Goal: the %u tables at most %s and within %.1fx of their layout: %s (%s, %sx).\n\n", kArchives,
                mebibytes(kTablesGoalBytes).c_str(), kLayoutGoalRatio,
                tables <= kTablesGoalBytes && tables <= kLayoutGoalRatio * layout ? "met" : "missed",
                mebibytes(tables).c_str(), bench::formatRatio(tables / layout).c_str());
    std::printf("Goal: every entry replaced takes no more than N slots of 260 bytes did: %s (%s against %s).\n\n",
                everyTable <= everySlotLayout ? "met" : "missed", mebibytes(everyTable).c_str(),
                mebibytes(everySlotLayout).c_str());
    std::printf("Goal: %u claimed entries take the two copies and the index, nothing more per entry: %s "
                "(%s against %s).\n\n",
                kClaimedEntries, claimTable <= kLayoutGoalRatio * claimLayout ? "met" : "missed",
                mebibytes(claimTable).c_str(), mebibytes(claimLayout).c_str());
    std::printf("Result: LoadLibraryA with every module on takes %sx the time with every module off (%s against "
                "%s); the %u tables take %s, %sx what their layout needs.\n\n",
                bench::formatRatio(bench::median(ratios)).c_str(), bench::formatTime(bench::median(on)).c_str(),
                bench::formatTime(bench::median(off)).c_str(), kArchives, mebibytes(tables).c_str(),
                bench::formatRatio(tables / layout).c_str());
    return 0;
}
