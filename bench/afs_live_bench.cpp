// The patch folders followed while the game runs, on the request path's own calls (a look at
// the notifications, the archive's table brought up to date, the entry asked): what a
// request costs after one file saved (temp file and rename) in a folder of 20,000 files,
// for that archive and for two others, side by side with a request after no change; the
// requests' extra time while 2,000 files are unzipped into a watched folder, against the
// unzip's own time, for three unzips; and the time from a change on disk to the first request that sees it,
// for a file added and for a patch folder swapped. Prints a Markdown section.
// Usage: bench_afs_live [ROUNDS]
#include "bench_support.h"

#include "afs/afs_folder_watch.h"
#include "afs/afs_registry.h"
#include "core/path_buffer.h"
#include "support/game_folder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kFiles = 20000;
constexpr std::uint32_t kUnzipFiles = 2000;
constexpr unsigned kUnzips = 3; // each into its own archive's folder: archives 3, 4 and 5

// What the read hooks do for a request before its file is opened.
bool request(AfsRegistry& registry, std::uint32_t archive, std::int32_t entry, std::uint32_t* size) {
    afsFolderWatch.poll();
    registry.refreshIfStale(archive);
    return registry.replacementFor(archive, entry, size, nullptr);
}

double timedRequest(AfsRegistry& registry, std::uint32_t archive, std::int32_t entry) {
    std::uint32_t size = 0;
    const auto start = bench::Clock::now();
    (void)request(registry, archive, entry, &size);
    return bench::nanosecondsSince(start);
}

std::string archiveName(unsigned n) { return "live" + std::to_string(n) + ".afs"; }

void writeArchive(const GameFolder& game, unsigned n, std::uint32_t entries) {
    game.writeFile("img/" + archiveName(n), bench::archiveBytes(std::vector<std::uint32_t>(entries, 1024), true));
}

// As an editor saves: a temp file beside it, renamed over it.
void saveByRename(const GameFolder& game, const std::string& folder, const std::string& name, const std::string& bytes) {
    game.writeFile(folder + "/~save.tmp", bytes);
    MoveFileExA(game.pathOf(folder + "/~save.tmp").c_str(), game.pathOf(folder + "/" + name).c_str(),
                MOVEFILE_REPLACE_EXISTING);
}

struct Latency {
    std::vector<double> file;
    std::vector<double> folder;
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    GameFolder game("bench-live");
    // Three archives of 20,000 entries, each with its own folder of 20,000 files.
    for (unsigned n = 0; n < 3; ++n) {
        writeArchive(game, n, kFiles);
        for (std::uint32_t i = 0; i < kFiles; ++i)
            game.writeFile("patches/" + archiveName(n) + "/f_" + std::to_string(i) + ".bin", "x");
    }
    for (unsigned n = 3; n < 3 + kUnzips; ++n) {
        writeArchive(game, n, kUnzipFiles);
        game.makeFolder("patches/" + archiveName(n));
    }
    const PatchFolderList folders = {game.pathOf("patches")};
    AfsRegistry registry;
    for (unsigned n = 0; n < 3 + kUnzips; ++n)
        if (!registry.registerArchiveAt(n, archiveName(n).c_str(), game.pathOf("img/" + archiveName(n)).c_str(), folders))
            std::fprintf(stderr, "bench_afs_live: cannot file %s\n", archiveName(n).c_str());

    // One save in archive 0's folder: the next request of each archive, after a look at
    // the notifications is due, against the same after no change. The look that finds the
    // save is the first request's, whichever archive it asks for: the other archives are
    // timed once taking that look, and once after archive 0's request took it.
    std::vector<double> quiet[3], saved[3], ratios[3], quietAfterLook[3], afterLook[3], afterLookRatios[3];
    for (int round = 0; round < rounds; ++round) {
        for (unsigned n = 0; n < 3; ++n) {
            for (int lookFirst = 0; lookFirst < (n == 0 ? 1 : 2); ++lookFirst) {
                Sleep(AfsFolderWatch::kPollIntervalMs + 50);
                if (lookFirst) (void)timedRequest(registry, 0, 8);
                const double before = timedRequest(registry, n, 7);
                saveByRename(game, "patches/" + archiveName(0), "f_7.bin", std::string(10 + round, 's'));
                Sleep(AfsFolderWatch::kPollIntervalMs + 50);
                if (lookFirst) (void)timedRequest(registry, 0, 8);
                const double after = timedRequest(registry, n, 7);
                if (n != 0 && !lookFirst) (void)timedRequest(registry, 0, 7);
                (lookFirst ? afterLook[n] : saved[n]).push_back(after);
                (lookFirst ? afterLookRatios[n] : ratios[n]).push_back(after / before);
                (lookFirst ? quietAfterLook[n] : quiet[n]).push_back(before);
            }
        }
    }

    // 2,000 files unzipped into an archive's folder while a request of it comes every
    // millisecond, against as many requests at that pace with nothing written.
    struct Unzip {
        double time = 0;
        std::size_t requests = 0;
        double during = 0;
        double idle = 0;
        bool allTaken = false;
        double extra() const { return during - idle; }
        double share() const { return extra() / time; }
    };
    std::vector<Unzip> unzips;
    for (unsigned n = 3; n < 3 + kUnzips; ++n) {
        auto paced = [&](std::size_t count, std::atomic<bool>* stop) {
            std::vector<double> times;
            while (stop ? !stop->load() : times.size() < count) {
                times.push_back(timedRequest(registry, n, 5));
                Sleep(1);
            }
            return times;
        };
        Unzip result;
        std::atomic<bool> unzipped{false};
        std::thread unzip([&] {
            const auto start = bench::Clock::now();
            for (std::uint32_t i = 0; i < kUnzipFiles; ++i)
                game.writeFile("patches/" + archiveName(n) + "/u_" + std::to_string(i) + ".bin", std::string(100, 'u'));
            result.time = bench::nanosecondsSince(start);
            unzipped = true;
        });
        std::vector<double> during = paced(0, &unzipped);
        unzip.join();
        // The records still unread when the unzip ended are the unzip's too.
        for (double t : paced(600, nullptr)) during.push_back(t);
        std::uint32_t size = 0;
        result.allTaken = registry.replacementFor(n, kUnzipFiles - 1, &size, nullptr);
        for (double t : paced(during.size(), nullptr)) result.idle += t;
        for (double t : during) result.during += t;
        result.requests = during.size();
        unzips.push_back(result);
    }

    // From a change on disk to the first request that sees it: a reader asks every
    // millisecond, as a loading game does.
    Latency latency;
    game.writeFile("swap-a/" + archiveName(2) + "/only_1.bin", "in set a");
    game.makeFolder("swap-b/" + archiveName(2));
    const PatchFolderList swapFolders = {game.pathOf("swap")};
    MoveFileA(game.pathOf("swap-a").c_str(), game.pathOf("swap").c_str());
    registry.registerArchiveAt(2, archiveName(2).c_str(), game.pathOf("img/" + archiveName(2)).c_str(), swapFolders);
    for (int change = 0; change < 100; ++change) {
        const bool folderSwap = change % 2 == 1;
        std::uint32_t wanted = 0;
        bool wantedReplaced = true;
        std::int32_t entry = 0;
        std::atomic<bool> seen{false};
        std::atomic<double> seenAt{0};
        const auto start = bench::Clock::now();
        if (folderSwap) {
            // swap holds set a (entry 1 replaced) or set b (not): swapped with the other.
            const bool aIsIn = registry.replacementFor(2, 1, &wanted, nullptr);
            MoveFileA(game.pathOf("swap").c_str(), game.pathOf(aIsIn ? "swap-a" : "swap-b").c_str());
            MoveFileA(game.pathOf(aIsIn ? "swap-b" : "swap-a").c_str(), game.pathOf("swap").c_str());
            entry = 1;
            wantedReplaced = !aIsIn;
        } else {
            entry = 100 + change;
            saveByRename(game, "patches/" + archiveName(0), "n_" + std::to_string(entry) + ".bin", "new");
        }
        const std::uint32_t archive = folderSwap ? 2 : 0;
        while (bench::nanosecondsSince(start) < 5e9) {
            std::uint32_t got = 0;
            if (request(registry, archive, entry, &got) == wantedReplaced) {
                seenAt = bench::nanosecondsSince(start);
                seen = true;
                break;
            }
            Sleep(1);
        }
        (folderSwap ? latency.folder : latency.file).push_back(seen ? seenAt.load() : 5e9);
        Sleep(50);
    }

    std::printf("## Patch folders followed while the game runs\n\n");
    std::printf("The request path's own calls (a look at the notifications when due, the archive's table brought "
                "up to date, the entry asked), %d rounds, medians. One file saved by temp file and rename in "
                "archive 0's folder of %u files; three archives of %u entries, each with its own folder of %u "
                "files. Each request is timed after the poll interval passed, with and without the save before "
                "it.\n\n",
                rounds, kFiles, kFiles, kFiles);
    std::printf("| request of | after no change | after the save | ratio (median, range) | goal |\n|---|---|---|---|---|\n");
    bool savedMet = true;
    bool othersMet = true;
    double othersLargest = 0;
    for (unsigned n = 0; n < 3; ++n) {
        const double q = bench::median(quiet[n]);
        const double s = bench::median(saved[n]);
        const bool met = s <= 1.1 * q + 1e6;
        if (n == 0) savedMet = met;
        std::printf("| archive %u%s | %s | %s | %s | %s |\n", n,
                    n == 0 ? " (the saved one)" : ", taking the look that finds the save", bench::formatTime(q).c_str(),
                    bench::formatTime(s).c_str(), bench::formatRatioRange(ratios[n]).c_str(),
                    met ? "met (<= 1.1x + 1 ms)" : "missed (<= 1.1x + 1 ms)");
        if (n == 0) continue;
        const double ql = bench::median(quietAfterLook[n]);
        const double l = bench::median(afterLook[n]);
        // Nothing measurable: the median ratio within the rounds' own noise.
        const double ratio = bench::median(afterLookRatios[n]);
        othersMet = othersMet && ratio <= 1.1;
        othersLargest = ratio > othersLargest ? ratio : othersLargest;
        std::printf("| archive %u, after archive 0's request took the look | %s | %s | %s | %s |\n", n,
                    bench::formatTime(ql).c_str(), bench::formatTime(l).c_str(),
                    bench::formatRatioRange(afterLookRatios[n]).c_str(), ratio <= 1.1 ? "met (<= 1.1x)" : "missed (<= 1.1x)");
    }
    std::printf("\nGoal: after one file saved in a folder of %u files, the saved archive's next request at most 1.1x "
                "a request after no change, plus 1 ms: %s (%s against %s).\n\n",
                kFiles, savedMet ? "met" : "missed", bench::formatTime(bench::median(saved[0])).c_str(),
                bench::formatTime(bench::median(quiet[0])).c_str());
    std::printf("Goal: requests of the other archives, once the look that found the save was taken, pay nothing "
                "measurable (median ratio at most 1.1x): %s (%.3fx at most).\n",
                othersMet ? "met" : "missed", othersLargest);
    std::printf("\n%u files unzipped into a watched folder while a request came every millisecond, and 600 requests "
                "after it, against as many requests with nothing written, %u unzips:\n\n"
                "| unzip | its time | requests | their time | with nothing written | extra | of the unzip's time | all "
                "taken after it |\n|---|---|---|---|---|---|---|---|\n",
                kUnzipFiles, kUnzips);
    double largestShare = 0;
    bool allTaken = true;
    for (std::size_t u = 0; u < unzips.size(); ++u) {
        const Unzip& z = unzips[u];
        std::printf("| %zu | %s | %zu | %s | %s | %s | %.2f%% | %s |\n", u + 1, bench::formatTime(z.time).c_str(),
                    z.requests, bench::formatTime(z.during).c_str(), bench::formatTime(z.idle).c_str(),
                    bench::formatTime(z.extra()).c_str(), 100.0 * z.share(), z.allTaken ? "yes" : "no");
        largestShare = z.share() > largestShare ? z.share() : largestShare;
        allTaken = allTaken && z.allTaken;
    }
    std::printf("\nGoal: the requests' extra time during an unzip at most 5%% of the unzip's time, in every unzip: %s "
                "(at most %.2f%%); every file taken after it: %s.\n\n",
                largestShare <= 0.05 ? "met" : "missed", 100.0 * largestShare, allTaken ? "yes" : "no");
    std::printf("From a change on disk to the first request that sees it (a request every millisecond), 50 changes "
                "each:\n\n| change | median | largest |\n|---|---|---|\n");
    std::printf("| a file saved by temp file and rename | %s | %s |\n", bench::formatTime(bench::median(latency.file)).c_str(),
                bench::formatTime(bench::largest(latency.file)).c_str());
    std::printf("| a patch folder swapped with another | %s | %s |\n\n",
                bench::formatTime(bench::median(latency.folder)).c_str(),
                bench::formatTime(bench::largest(latency.folder)).c_str());
    return 0;
}
