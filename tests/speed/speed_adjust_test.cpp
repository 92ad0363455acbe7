// The scaled performance counter: the factor's threshold, the scaling of given counter
// values (whatever the host has done to the x87 control word), saturation, and the
// replacement's own call of the system counter.
#include "speed/speed_adjust.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t pow2(int n) { return std::int64_t{1} << n; }
const float kInfinity = std::numeric_limits<float>::infinity();

struct ScalingCase {
    float ratio;
    std::int64_t counter;
    std::int64_t expected;
};

const std::vector<ScalingCase> kScalingCases = {
    {0.5f, 101, 50},
    {2.0f, 101, 202},
    {1.1f, 1000000000, 1100000000 + 23},  // 1.1 takes effect as 1.10000002384185791015625
    {0.5f, -101, -50},                    // toward zero, not downward
    {1.1f, -1000000000, -1100000023},
    {2.0f, pow2(40) + 1, pow2(41) + 2},   // exact only at double precision
    {1.25f, 3 * pow2(50) + 3, 3 * pow2(50) + 3 * pow2(48) + 4},  // ...+3.75 rounds to +4
    {0.75f, pow2(53) + 1, 6755399441055744},  // the counter becomes a double first: 2^53
    {1.0f, pow2(53) - 1, pow2(53) - 1},
    {1.0f, kMax - 1023, kMax - 1023},  // the largest double below 2^63 stays
    // Beyond the signed 64-bit range the reading saturates.
    {2.0f, pow2(62), kMax},
    {1.0f, kMax, kMax},  // as a double it is 2^63
    {1e30f, 10000000, kMax},
    {kInfinity, 1, kMax},
    {2.0f, -pow2(62), kMin},  // exactly -2^63: still in range
    {3.0f, -pow2(62), kMin},
    {1.0f, kMin, kMin},
    {kInfinity, 0, 0},
};

std::vector<std::int64_t> scaleAll(const std::vector<ScalingCase>& cases) {
    std::vector<std::int64_t> results;
    for (const ScalingCase& c : cases) results.push_back(scaledCounterValue(c.counter, c.ratio));
    return results;
}

void expectScaled(const std::vector<ScalingCase>& cases, const std::vector<std::int64_t>& results) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected)
            << "ratio " << cases[i].ratio << ", counter " << cases[i].counter;
}

TEST(ScaledCounterValue, GivenValues) { expectScaled(kScalingCases, scaleAll(kScalingCases)); }

TEST(ScaledCounterValue, RatioOneLeavesEveryValueBelowTwoToThe53Unchanged) {
    std::vector<std::int64_t> values = {0, 1, 2, 3, 101, pow2(31) - 1, pow2(31), pow2(32) - 1,
                                        pow2(32), pow2(32) + 1, pow2(52) - 1, pow2(52),
                                        pow2(52) + 1, pow2(53) - 2, pow2(53) - 1};
    // And a spread over every magnitude.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        values.push_back(static_cast<std::int64_t>((state >> 11) >> (i % 53)));
    }
    for (std::int64_t value : values) {
        ASSERT_EQ(scaledCounterValue(value, 1.0f), value);
        ASSERT_EQ(scaledCounterValue(-value, 1.0f), -value);
    }
}

// The host may change the x87 control word (a Direct3D host sets single precision); the
// scaling neither depends on it nor changes it.
class X87ControlWord {
public:
    explicit X87ControlWord(std::uint16_t word) {
        asm volatile("fnstcw %0" : "=m"(saved_));
        set(word);
    }
    ~X87ControlWord() { set(saved_); }
    static std::uint16_t current() {
        std::uint16_t word;
        asm volatile("fnstcw %0" : "=m"(word));
        return word;
    }

private:
    static void set(std::uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }
    std::uint16_t saved_;
};

TEST(ScaledCounterValue, ItsResultAndTheHostsControlWordDoNotDependOnEachOther) {
    struct Setting {
        const char* what;
        std::uint16_t word;
    };
    const Setting settings[] = {
        {"single precision", 0x007F},
        {"double precision", 0x027F},
        {"extended precision", 0x037F},
        {"single precision, rounding up", 0x087F},
        {"double precision, rounding down", 0x067F},
        {"extended precision, rounding toward zero", 0x0F7F},
        {"invalid, zero-divide and overflow unmasked", 0x0372},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        std::vector<std::int64_t> results;
        std::uint16_t after = 0;
        {
            X87ControlWord host(setting.word);
            results = scaleAll(kScalingCases);
            after = X87ControlWord::current();
        }
        EXPECT_EQ(after, setting.word);
        expectScaled(kScalingCases, results);
    }
}

TEST(SpeedRatio, IsKeptOnlyAboveOneTenThousandth) {
    EXPECT_FALSE(isUsableSpeedRatio(0.0001f)) << "its single-precision value lies just below";
    EXPECT_TRUE(isUsableSpeedRatio(std::nextafter(0.0001f, 1.0f)));
    // A ratio that is not a finite number would make every reading the largest value.
    for (float ratio : {0.0f, -0.0f, -2.0f, 0.00005f, std::numeric_limits<float>::quiet_NaN(),
                        -kInfinity, kInfinity, static_cast<float>(1e40)})
        EXPECT_FALSE(isUsableSpeedRatio(ratio)) << ratio;
    for (float ratio : {0.5f, 1.0f, 2.0f, 1000.0f, std::numeric_limits<float>::max()})
        EXPECT_TRUE(isUsableSpeedRatio(ratio)) << ratio;
}

TEST(SpeedRatio, StartsAtOne) { EXPECT_EQ(speedRatio, 1.0f); }

// The replacement called directly (this test process's import is left alone): the system
// counter times the factor, and the system call's own result.
TEST(ScaledQueryPerformanceCounter, ScalesTheSystemCounter) {
    LARGE_INTEGER frequency = {};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    for (float ratio : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(ratio);
        const float saved = speedRatio;
        speedRatio = ratio;
        LARGE_INTEGER before = {}, scaled = {}, after = {};
        QueryPerformanceCounter(&before);
        const BOOL result = scaledQueryPerformanceCounter(&scaled);
        QueryPerformanceCounter(&after);
        speedRatio = saved;
        EXPECT_EQ(result, TRUE);
        EXPECT_GE(scaled.QuadPart, scaledCounterValue(before.QuadPart, ratio));
        EXPECT_LE(scaled.QuadPart, scaledCounterValue(after.QuadPart, ratio));
        EXPECT_LT(after.QuadPart - before.QuadPart, frequency.QuadPart);
    }
}

} // namespace
