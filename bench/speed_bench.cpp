// Cost of the scaled performance counter against the system counter it wraps, measured
// in the same run: rounds of back-to-back calls, the two kinds alternating in order, and
// the median of the per-round ratios. The redirection is not planted here; the
// replacement is called directly, exactly as the host's import would call it.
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

volatile std::int64_t sink;

double nanosecondsPerCall(CounterFunction counter, int calls) {
    LARGE_INTEGER value;
    std::int64_t sum = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        counter(&value);
        sum += value.QuadPart;
    }
    const Clock::time_point end = Clock::now();
    sink = sum;
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

double nanosecondsPerScaling(int calls) {
    std::int64_t sum = 0;
    volatile float ratio = speedRatio;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) sum += scaledCounterValue(sum ^ (std::int64_t{i} << 20), ratio);
    const Clock::time_point end = Clock::now();
    sink = sum;
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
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
    // What the host's import would hold without the redirection: the system's function.
    const CounterFunction systemCounter = &QueryPerformanceCounter;

    nanosecondsPerCall(systemCounter, calls);  // warm-up
    nanosecondsPerCall(scaledQueryPerformanceCounter, calls);

    std::vector<double> direct, scaled, ratios, scaling;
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
        scaling.push_back(nanosecondsPerScaling(calls));
    }

    std::printf("speed: %d rounds of %d calls, speedRatio %.2f\n", rounds, calls, speedRatio);
    std::printf("QueryPerformanceCounter        %8.2f ns/call (median)\n", median(direct));
    std::printf("scaledQueryPerformanceCounter  %8.2f ns/call (median)\n", median(scaled));
    std::printf("scaledCounterValue alone       %8.2f ns/call (median)\n", median(scaling));
    std::printf("ratio scaled/direct            %8.3f (median of rounds; min %.3f, max %.3f)\n",
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
