// Building one archive's patch table (AfsPatchTable::open) against a bare baseline that
// does only what any build must: one read of the table of contents block and one
// enumeration of each patch folder. An archive of N entries gets N patch files, the first
// half in one patch folder, the second half in the other. Rounds alternate the two in
// order; the figures are medians, the ratio the median of the per-round ratios.
// Prints a Markdown section. Usage: bench_afs_table [ROUNDS]
#include "bench_support.h"

#include "afs/afs_format.h"
#include "afs/afs_patch_table.h"
#include "afs/afs_registry.h"
#include "support/game_folder.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One archive on disk together with its patch files. The table and the registry are given folders
// and have to reach the archive's own subfolder from there; bareBuild walks scanFolders directly,
// so both lists must name the same places. entries is the number that measure checks both sides
// against.
struct Fixture {
    std::uint32_t entries = 0;
    std::string archivePath;
    PatchFolderList folders;               // absolute PatchFolder texts
    std::vector<std::string> scanFolders;  // their candidate folders for this archive
};

// Each count gets its own archive name, and so its own subfolder in patch-a and patch-b. The files
// of an earlier, smaller fixture stay on disk, but bareBuild never enumerates them for a later
// one.
Fixture makeFixture(const GameFolder& game, std::uint32_t entries) {
    Fixture fixture;
    fixture.entries = entries;
    const std::string name = "bench" + std::to_string(entries) + ".afs";
    std::vector<std::uint32_t> sizes(entries);
    // Sizes run from 1024 to 7135 bytes (1024 + 97 * 63) and repeat every 64 entries.
    for (std::uint32_t i = 0; i < entries; ++i) sizes[i] = 1024 + 97 * (i % 64);
    fixture.archivePath = game.pathOf("img/" + name);
    // Only the header and the table of contents are written, so even the largest archive stays
    // small on disk; the sizes exist as numbers in the table alone.
    game.writeFile("img/" + name, bench::archiveBytes(sizes, true));
    for (const char* folder : {"patch-a", "patch-b"}) {
        fixture.folders.push_back(game.pathOf(folder));
        fixture.scanFolders.push_back(game.pathOf(std::string(folder) + "/" + name));
    }
    // Each entry gets exactly one file, so the number of names found, the number of entries
    // replaced and entries must all agree. With 1000 entries, 0 to 499 go to patch-a and 500 to
    // 999 to patch-b.
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::string folder = i < entries / 2 ? "patch-a" : "patch-b";
        const std::string file = "replacement_" + std::to_string(i) + (i % 2 ? ".adx" : ".bin");
        // Contents are 1 to 13 bytes long, so no patch file is empty.
        game.writeFile(folder + "/" + name + "/" + file, std::string(1 + i % 13, 'r'));
    }
    return fixture;
}

// The unavoidable work: the header, the block in one read, each folder enumerated once.
// Gives the number of names the enumerations yielded.
std::uint32_t bareBuild(const Fixture& fixture) {
    HANDLE file = CreateFileA(fixture.archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::uint32_t header[2] = {};
    DWORD got = 0;
    ReadFile(file, header, sizeof header, &got, nullptr);
    // The second header word is used as the entry count: 8 bytes of header and 8 per entry,
    // rounded up to whole blocks of 2048. 1000 entries need 8008 bytes, 8008 / 2048 is 3, plus 1
    // makes 4 blocks or 8192 bytes. An exact multiple gets one block more: 255 entries fill 2048
    // bytes and give 4096.
    const std::uint32_t tocSize = 2048 * ((8 + 8 * header[1]) / 2048 + 1);
    std::unique_ptr<unsigned char[]> block(new unsigned char[tocSize]);
    // Reading the header moved the file position 8 bytes on. The block size counts from the start
    // of the file, so the position goes back before the one large read.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, block.get(), tocSize, &got, nullptr);
    CloseHandle(file);

    std::uint32_t names = 0;
    for (const std::string& folder : fixture.scanFolders) {
        WIN32_FIND_DATAA found;
        // The underscore in the pattern keeps the "." and ".." entries out, so every match counts
        // as a patch file and the total can be compared with entries.
        HANDLE search = FindFirstFileA((folder + "\\*_*.*").c_str(), &found);
        // A folder that can't be listed adds no names; measure then sees a total that is too small
        // and ends the program.
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            ++names;
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    // The added term is zero whatever the byte holds, so the result is still the plain count of
    // names.
    return names + block[0] * 0;
}

// Times are medians in nanoseconds over the counted rounds, and ratios holds one value per counted
// round. measureRefiling uses table for the time of filing again and leaves heldBytes at 0.
struct Measurement {
    double table = 0;
    double baseline = 0;
    std::vector<double> ratios;
    std::size_t heldBytes = 0;
};

// The header and the table of contents block read once: what filing an archive must cost
// at the least.
void readTableOfContents(const Fixture& fixture) {
    HANDLE file = CreateFileA(fixture.archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::uint32_t header[2] = {};
    DWORD got = 0;
    ReadFile(file, header, sizeof header, &got, nullptr);
    // Same sizing as in bareBuild: 20,000 entries take 160,008 bytes, which gives 79 blocks or
    // 161,792 bytes. The two must stay alike, or the baselines would read different amounts.
    const std::uint32_t tocSize = 2048 * ((8 + 8 * header[1]) / 2048 + 1);
    std::unique_ptr<unsigned char[]> block(new unsigned char[tocSize]);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, block.get(), tocSize, &got, nullptr);
    CloseHandle(file);
}

// Filing the archive again with nothing changed (the registry keeps its table) against
// reading its header and table of contents once.
Measurement measureRefiling(const Fixture& fixture, int rounds) {
    AfsRegistry registry;
    // This first filing is outside the timing, as it has to list the folders. The timed calls
    // below repeat it with the same index, name, path and folders, so that nothing differs from
    // one filing to the next.
    if (!registry.registerArchiveAt(3, "bench.afs", fixture.archivePath.c_str(), fixture.folders)) {
        std::fprintf(stderr, "bench_afs_table: the archive cannot be filed\n");
        std::exit(1);
    }
    // The address of the table serves as its identity: a filing that finds nothing changed must
    // leave this same table in place.
    const AfsPatchTable* kept = registry.tableFor(3);
    std::vector<double> refiled, baseline;
    Measurement result;
    // Round -1 runs and is checked like the others, but its times are dropped.
    for (int round = -1; round < rounds; ++round) {
        double r = 0, b = 0;
        for (int half = 0; half < 2; ++half) {
            const bench::Clock::time_point start = bench::Clock::now();
            // round + half takes two neighbouring values, so exactly one of them is even and both
            // r and b are set in each round. Round 0 files first and reads second, round 1 the
            // other way about; round -1 starts with the read, as -1 % 2 is -1 and not 0.
            if ((round + half) % 2 == 0) {
                registry.registerArchiveAt(3, "bench.afs", fixture.archivePath.c_str(), fixture.folders);
                r = bench::nanosecondsSince(start);
            } else {
                readTableOfContents(fixture);
                b = bench::nanosecondsSince(start);
            }
        }
        // Checked after both halves, outside their times. If the table had been replaced, the
        // figures would be those of a new listing and not of an unchanged archive, so the program
        // stops without a report.
        if (registry.tableFor(3) != kept) {
            std::fprintf(stderr, "bench_afs_table: the unchanged archive was listed again\n");
            std::exit(1);
        }
        if (round < 0) continue;
        refiled.push_back(r);
        baseline.push_back(b);
        result.ratios.push_back(r / b);
    }
    result.table = bench::median(refiled);
    result.baseline = bench::median(baseline);
    return result;
}

// Times the table build and bareBuild on the same fixture in every round and checks both results.
// A build that missed files would look fast, so a wrong count ends the program instead of giving a
// figure.
Measurement measure(const Fixture& fixture, int rounds) {
    std::vector<double> table, baseline;
    Measurement result;
    for (int round = -1; round < rounds; ++round) { // round -1 warms the caches
        double t = 0, b = 0;
        for (int half = 0; half < 2; ++half) {
            if ((round + half) % 2 == 0) {
                // The table object is made before the clock starts and destroyed after it was
                // read, so only open itself is timed.
                auto built = std::make_unique<AfsPatchTable>();
                const bench::Clock::time_point start = bench::Clock::now();
                const bool opened = built->open(fixture.archivePath.c_str(), fixture.folders);
                t = bench::nanosecondsSince(start);
                // Taken again in each round, with the last one kept; it is a size and not a time,
                // so no median is needed.
                result.heldBytes = built->heldBytes();
                std::uint32_t replaced = 0;
                // Asks for every entry in turn, after the time was taken. Since each entry has
                // exactly one file, anything below entries means that a file was missed.
                for (std::uint32_t i = 0; i < fixture.entries; ++i) replaced += built->isReplaced(i);
                if (!opened || replaced != fixture.entries) {
                    std::fprintf(stderr, "bench_afs_table: the table of %u entries replaced %u\n",
                                 fixture.entries, replaced);
                    std::exit(1);
                }
            } else {
                const bench::Clock::time_point start = bench::Clock::now();
                const std::uint32_t names = bareBuild(fixture);
                b = bench::nanosecondsSince(start);
                if (names != fixture.entries) {
                    std::fprintf(stderr, "bench_afs_table: the folders held %u names, not %u\n", names,
                                 fixture.entries);
                    std::exit(1);
                }
            }
        }
        if (round < 0) continue;
        table.push_back(t);
        baseline.push_back(b);
        // The ratio is formed within the round, where both sides ran close together, so a slow
        // spell of the machine weighs on both. The median of these ratios can differ from the
        // quotient of the two median times.
        result.ratios.push_back(t / b);
    }
    result.table = bench::median(table);
    result.baseline = bench::median(baseline);
    return result;
}

// The checks the scan makes of each listed name before any file is opened: another system's
// resource file, the naming rule, the hidden and system marks. Timed over names as the
// fixture's, with a backup beside every tenth, and set beside the baseline's time per file.
void printNameChecks(std::uint32_t count, double baselinePerFile, int rounds) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        names.push_back("replacement_" + std::to_string(i) + (i % 2 ? ".adx" : ".bin"));
        // For 20,000 files this adds 2000 names, 22,000 in all. A backup such as
        // "replacement_10.bin (old)" carries the number of a real entry and differs only in its
        // ending, so the naming rule has to look at the whole extension to refuse it.
        if (i % 10 == 0) names.push_back("replacement_" + std::to_string(i) + ".bin (old)");
    }
    const DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    std::vector<double> perName;
    std::uint32_t taken = 0;
    for (int round = 0; round < rounds; ++round) {
        // Reset for each round, so the check after the loop speaks for the last round alone and
        // not for a sum.
        taken = 0;
        const bench::Clock::time_point start = bench::Clock::now();
        for (const std::string& name : names) {
            // Set anew for every name, so that a number left by an earlier name can't be counted
            // for this one.
            std::int32_t entry = -1;
            if (afs::isResourceFileName(name.c_str())) continue;
            if (afs::classifyPatchFileName(name.c_str(), &entry) != afs::PatchFileVerdict::NamesEntry) continue;
            // The same attributes stand for every name and hold neither mark, so this test turns
            // none away here.
            if (attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN)) continue;
            taken += entry >= 0;
        }
        // Divided by all the names, refused backups included, while the baseline it is set beside
        // is a time per patch file.
        perName.push_back(bench::nanosecondsSince(start) / names.size());
    }
    // Exactly the patch files must pass: one backup taken, or one patch file refused, makes the
    // counts differ.
    if (taken != count) {
        std::fprintf(stderr, "bench_afs_table: the name checks took %u of %u names\n", taken, count);
        std::exit(1);
    }
    const double median = bench::median(perName);
    std::printf("### The checks of each listed name\n\n");
    std::printf("The scan's checks of a name before it opens the file (a `._` resource file, the naming rule\n"
                "with the whole extension, the hidden and system marks), over %zu names (%u patch files\n"
                "and a backup beside every tenth), %d rounds, against the baseline's time per file at %u files.\n\n",
                names.size(), count, rounds, count);
    std::printf("| checks per name | baseline per file | ratio checks / baseline |\n|---:|---:|---:|\n");
    std::printf("| %s | %s | %s |\n\n", bench::formatTime(median).c_str(), bench::formatTime(baselinePerFile).c_str(),
                bench::formatRatio(median / baselinePerFile).c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Eleven rounds unless told otherwise; with an odd number each median is a value that was
    // measured, not the mean of two.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
    // Must stay in rising order: front() and back() below stand for the smallest and the largest
    // archive, in the growth figures, the goals and the refiling run.
    const std::vector<std::uint32_t> counts = {1000, 2000, 5000, 10000, 20000};
    GameFolder game("bench-afs-table");

    std::vector<Measurement> results;
    Measurement refiling;
    for (std::uint32_t count : counts) {
        const Fixture fixture = makeFixture(game, count);
        results.push_back(measure(fixture, rounds));
        if (count == counts.back()) refiling = measureRefiling(fixture, rounds);
    }

    std::printf("## Archive table build under Wine\n\n");
    std::printf("`AfsPatchTable::open` on an archive of N entries with N patch files, half in each of two\n"
                "patch folders (absolute paths, trace off), against a bare baseline that only reads the\n"
                "header and the table of contents block once and enumerates each folder once\n"
                "(`FindFirstFileA`/`FindNextFileA`). %d rounds per size, the two alternating; times are\n"
                "medians, the ratio is the median of the per-round ratios (range in brackets).\n\n",
                rounds);
    std::printf("| N entries = N files | table build | baseline | ratio table / baseline | table per file | baseline per file |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const Measurement& m = results[i];
        std::printf("| %u | %s | %s | %s | %s | %s |\n", counts[i], bench::formatTime(m.table).c_str(),
                    bench::formatTime(m.baseline).c_str(), bench::formatRatioRange(m.ratios).c_str(),
                    bench::formatTime(m.table / counts[i]).c_str(),
                    bench::formatTime(m.baseline / counts[i]).c_str());
    }
    const Measurement& first = results.front();
    const Measurement& last = results.back();
    // Time per file at the largest count over time per file at the smallest. If 1000 files took 2
    // ms and 20,000 took 50 ms, that is 2.5 us over 2 us, or 1.25: each file costs a quarter more
    // in the large folder.
    const double tableGrowth = (last.table / counts.back()) / (first.table / counts.front());
    const double baselineGrowth = (last.baseline / counts.back()) / (first.baseline / counts.front());
    // The goal is judged by the median of the per-round ratios at the largest count, the same
    // figure the last row of the table shows.
    const double ratio = bench::median(last.ratios);
    std::printf("\nTime per file at %u files over time per file at %u files: table %s, baseline %s\n"
                "(1.000 is linear growth).\n\n",
                counts.back(), counts.front(), bench::formatRatio(tableGrowth).c_str(),
                bench::formatRatio(baselineGrowth).c_str());
    std::printf("Goal: within 1.3x of the baseline at %u files: %s (%s).\n\n", counts.back(),
                ratio <= 1.3 ? "met" : "missed", bench::formatRatio(ratio).c_str());

    std::printf("### Filing an unchanged archive again\n\n"
                "The archive of %u entries filed again through the registry with nothing changed (the\n"
                "registry compares the archive file's size and last-write time, looks at the folders'\n"
                "change notifications, and keeps the table), against reading its header and table of\n"
                "contents once. %d rounds, alternating.\n\n",
                counts.back(), rounds);
    std::printf("| filed again | header and table of contents read once | ratio |\n|---:|---:|---:|\n");
    std::printf("| %s | %s | %s |\n\n", bench::formatTime(refiling.table).c_str(),
                bench::formatTime(refiling.baseline).c_str(), bench::formatRatioRange(refiling.ratios).c_str());
    const double refilingRatio = bench::median(refiling.ratios);
    std::printf("Goal: filing an unchanged archive again within 1.2x of reading its table of contents once: %s (%s).\n\n",
                refilingRatio <= 1.2 ? "met" : "missed", bench::formatRatio(refilingRatio).c_str());

    std::printf("### Memory a table holds\n\n"
                "A table holds its two copies of the table of contents and, for each replaced entry, every\n"
                "folder's file for it (path, size, folder), so that a removal falls back to the earlier\n"
                "folder's file at once. A file changed in its folders changes its entry in place; when a\n"
                "folder itself moves the table is listed again and the new one swapped in under the\n"
                "registry's lock; the old one is freed at once after the swap (no lookup can hold it\n"
                "then), so the memory retained for lookups is at most one table of that archive for the\n"
                "length of one listing.\n\n");
    std::printf("| N entries = N files | held by the table | per entry |\n|---:|---:|---:|\n");
    for (std::size_t i = 0; i < counts.size(); ++i)
        std::printf("| %u | %.1f KiB | %.1f bytes |\n", counts[i], results[i].heldBytes / 1024.0,
                    static_cast<double>(results[i].heldBytes) / counts[i]);
    std::printf("\n");
    // Given the largest count and the baseline's time per file at that same count, as the printed
    // text names one number of files for both.
    printNameChecks(counts.back(), last.baseline / counts.back(), rounds);
    return 0;
}
