// The cost of one logged message: log.txt opened, appended to and closed for each message
// (so that other programs can read it while the game runs), side by side with a stream held
// open and flushed after each message (the way before). Rounds alternate the two; the
// ratio is taken per round. Usage: bench_log.exe [ROUNDS]
#include "bench_support.h"
#include "core/debug_log.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kMessages = 2000;

// One round's time per message, in nanoseconds: an AfsTrace line of a usual length.
double timePerMessage() {
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < kMessages; ++i)
        DebugLog("AfsTrace: Load C:\\Games\\PES2010\\kelmora\\patches\\0_text.afs\\unnamed_%d.bin\n", i);
    return bench::nanosecondsSince(start) / kMessages;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "kelmora-bench-log-" + std::to_string(GetCurrentProcessId()) + ".txt";

    std::vector<double> held;
    std::vector<double> opened;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double heldTime = 0;
        double openedTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0)) {
                std::FILE* file = std::fopen(path.c_str(), "w");
                if (!file) return 1;
                {
                    const DebugLogOutputs outputs(false, file);
                    heldTime = timePerMessage();
                }
                std::fclose(file);
            } else {
                if (!openDebugLog(path.c_str())) return 1;
                openedTime = timePerMessage();
                closeDebugLog();
            }
        }
        held.push_back(heldTime);
        opened.push_back(openedTime);
        ratios.push_back(openedTime / heldTime);
    }
    DeleteFileA(path.c_str());

    std::printf("## Log: the cost of one message under Wine\n\n");
    std::printf("%d rounds of %d messages (an AfsTrace line of 75 bytes), the two ways alternating in\n"
                "order; medians of the rounds.\n\n",
                rounds, kMessages);
    std::printf("| log.txt | per message | range |\n|---|---:|---:|\n");
    std::printf("| held open, flushed after each message (before) | %s | %s .. %s |\n",
                bench::formatTime(bench::median(held)).c_str(), bench::formatTime(bench::smallest(held)).c_str(),
                bench::formatTime(bench::largest(held)).c_str());
    std::printf("| opened, appended to and closed for each message (now) | %s | %s .. %s |\n\n",
                bench::formatTime(bench::median(opened)).c_str(), bench::formatTime(bench::smallest(opened)).c_str(),
                bench::formatTime(bench::largest(opened)).c_str());
    std::printf("Result: a logged message costs %s times what it cost with the log held open (%s per message "
                "now); with Log off nothing is written.\n\n",
                bench::formatRatioRange(ratios).c_str(), bench::formatTime(bench::median(opened)).c_str());
    return 0;
}
