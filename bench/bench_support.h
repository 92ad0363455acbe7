// Helpers of the Wine benchmarks: archives written from entry sizes, the stand-in game's
// output lines, and the statistics of rounds measured side by side. Game folders and runs
// of the stand-in come from the tests' GameFolder.
#ifndef KELMORA_BENCH_BENCH_SUPPORT_H
#define KELMORA_BENCH_BENCH_SUPPORT_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// An archive of entries of the given sizes, each at a multiple of 2048 after the table of
// contents block, entry i filled with the byte entryByte(i). tocOnly: just the header and
// the table of contents block (the offsets still point past it).
std::string archiveBytes(const std::vector<std::uint32_t>& sizes, bool tocOnly);
inline char entryByte(std::uint32_t entry) { return static_cast<char>(entry % 251); }

// The tab-separated fields of every line of output whose first field is tag, in order.
std::vector<std::vector<std::string>> taggedLines(const std::string& output, const std::string& tag);

double median(std::vector<double> values);
double smallest(const std::vector<double>& values);
double largest(const std::vector<double>& values);

// "1.234 us", "12.3 ms": a time in nanoseconds with a readable unit.
std::string formatTime(double nanoseconds);
std::string formatRatio(double ratio);
// The median and the range of a series of ratios: "1.012 (0.981 .. 1.044)".
std::string formatRatioRange(const std::vector<double>& ratios);

} // namespace bench

#endif
