// Cost of the scaled performance counter against the system counter it wraps, measured
// in the same run: rounds of back-to-back calls, the two kinds alternating in order, and
// the median of the per-round ratios. The redirection is not planted here; the
// replacement is called directly, exactly as the host's import would call it. Beside it,
// the scaling alone: on the readings a game takes (a counter of 10 MHz three days after
// start, rising), on counters of every magnitude and sign, and a call that only returns
// its counter, the floor of any call.
// Prints a Markdown section. Usage: bench_speed [ROUNDS [CALLS]]
#include "speed/speed_adjust.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using CounterFunction = BOOL(WINAPI*)(LARGE_INTEGER*);
using ScalingFunction = std::int64_t (*)(std::int64_t, float);

constexpr double kScalingGoalNanoseconds = 5.0;
constexpr double kReplacementGoalRatio = 1.05;

volatile std::int64_t sink;

double nanosecondsSince(Clock::time_point start, int calls) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

double nanosecondsPerCall(CounterFunction counter, int calls) {
    LARGE_INTEGER value;
    std::int64_t sum = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        counter(&value);
        sum += value.QuadPart;
    }
    const double result = nanosecondsSince(start, calls);
    sink = sum;
    return result;
}

// The floor: a call with the scaling's arguments that returns its counter.
__attribute__((noinline)) std::int64_t counterAsIs(std::int64_t counter, float) {
    asm("");
    return counter;
}

double nanosecondsPerReading(ScalingFunction scale, float ratio, int calls) {
    std::int64_t reading = 10000000LL * 86400 * 3;
    std::int64_t mixed = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        mixed ^= scale(reading, ratio);
        reading += 1667;
    }
    const double result = nanosecondsSince(start, calls);
    sink = mixed;
    return result;
}

// Counters spread over every magnitude from 1 to 2^63 and both signs.
std::vector<std::int64_t> spreadCounters() {
    std::vector<std::int64_t> counters(4096);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < counters.size(); ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::int64_t value = static_cast<std::int64_t>((state >> 1) >> (i % 63));
        counters[i] = i % 2 ? -value : value;
    }
    return counters;
}

double nanosecondsPerSpreadCounter(const std::vector<std::int64_t>& counters, float ratio, int calls) {
    std::int64_t mixed = 0;
    const std::size_t mask = counters.size() - 1;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) mixed ^= scaledCounterValue(counters[static_cast<std::size_t>(i) & mask], ratio);
    const double result = nanosecondsSince(start, calls);
    sink = mixed;
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 200000;
    speedRatio = 1.25f;
    volatile float ratioRead = speedRatio;  // read at run time, as the replacement reads it
    const float ratio = ratioRead;
    // What the host's import would hold without the redirection: the system's function.
    const CounterFunction systemCounter = &QueryPerformanceCounter;
    const std::vector<std::int64_t> counters = spreadCounters();

    nanosecondsPerCall(systemCounter, calls);  // warm-up
    nanosecondsPerCall(scaledQueryPerformanceCounter, calls);

    std::vector<double> direct, scaled, ratios, readings, spread, floor;
    for (int round = 0; round < rounds; ++round) {
        double d, s;
        if (round % 2 == 0) {
            d = nanosecondsPerCall(systemCounter, calls);
            s = nanosecondsPerCall(scaledQueryPerformanceCounter, calls);
        } else {
            s = nanosecondsPerCall(scaledQueryPerformanceCounter, calls);
            d = nanosecondsPerCall(systemCounter, calls);
        }
        direct.push_back(d);
        scaled.push_back(s);
        ratios.push_back(s / d);
        readings.push_back(nanosecondsPerReading(scaledCounterValue, ratio, calls * 4));
        spread.push_back(nanosecondsPerSpreadCounter(counters, ratio, calls * 4));
        floor.push_back(nanosecondsPerReading(counterAsIs, ratio, calls * 4));
    }

    const double ratio50 = median(ratios);
    const double reading50 = median(readings);
    std::printf("## Performance counter under Wine\n\n");
    std::printf("One `scaledQueryPerformanceCounter` against one direct `QueryPerformanceCounter`\n"
                "(%d rounds of %d calls, `speedRatio` %.2f), the two alternating; medians. The scaling\n"
                "alone is `scaledCounterValue` called in a loop, %d calls a round.\n\n",
                rounds, calls, speedRatio, calls * 4);
    std::printf("| call | time per call |\n|---|---:|\n");
    std::printf("| `QueryPerformanceCounter` | %.2f ns |\n", median(direct));
    std::printf("| `scaledQueryPerformanceCounter` | %.2f ns |\n", median(scaled));
    std::printf("| `scaledCounterValue` alone, on a game's readings (10 MHz, three days on) | %.2f ns |\n",
                reading50);
    std::printf("| `scaledCounterValue` alone, on counters of every magnitude and sign | %.2f ns |\n",
                median(spread));
    std::printf("| a call with the same arguments that returns its counter | %.2f ns |\n\n", median(floor));
    std::printf("Ratio scaled / direct: %.3f (median of rounds; %.3f .. %.3f).\n\n", ratio50,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("Goal: the scaling alone at most %.0f ns per reading: %s (%.2f ns, of which %.2f ns is the call).\n\n",
                kScalingGoalNanoseconds, reading50 <= kScalingGoalNanoseconds ? "met" : "missed", reading50,
                median(floor));
    std::printf("Goal: the replacement at most %.2fx the direct call: %s (%.3f).\n\n", kReplacementGoalRatio,
                ratio50 <= kReplacementGoalRatio ? "met" : "missed", ratio50);
    return 0;
}
