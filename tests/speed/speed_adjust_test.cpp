// The scaled performance counter: the factor's threshold, the scaling of given counter
// values (whatever the host has done to the x87 control word), saturation, and the
// replacement's own call of the system counter.
#include "speed/speed_adjust.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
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

// The host's floating-point state: the x87 control word (a Direct3D host sets single
// precision), the x87 status word with its exception flags, and the SSE control and status
// register. Set to a host's values for the object's life; the scaling neither depends on
// any of it nor changes it.
struct FloatingPointState {
    std::uint16_t control;
    std::uint16_t status;
    std::uint32_t mxcsr;

    static FloatingPointState current() {
        FloatingPointState state;
        asm volatile("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2"
                     : "=m"(state.control), "=m"(state.status), "=m"(state.mxcsr));
        return state;
    }
    bool operator==(const FloatingPointState& other) const {
        return control == other.control && status == other.status && mxcsr == other.mxcsr;
    }
    // Without the condition codes, which a caller passing a float by value changes itself
    // when it loads the value through the x87 unit.
    FloatingPointState withoutConditionCodes() const {
        return {control, static_cast<std::uint16_t>(status & ~0x4700), mxcsr};
    }
};

std::ostream& operator<<(std::ostream& out, const FloatingPointState& state) {
    return out << std::hex << "control " << state.control << ", status " << state.status << ", MXCSR "
               << state.mxcsr << std::dec;
}

class HostFloatingPoint {
public:
    HostFloatingPoint(std::uint16_t control, std::uint32_t mxcsr) : saved_(FloatingPointState::current()) {
        set(control, mxcsr);
    }
    ~HostFloatingPoint() { set(saved_.control, saved_.mxcsr); }
    HostFloatingPoint(const HostFloatingPoint&) = delete;
    HostFloatingPoint& operator=(const HostFloatingPoint&) = delete;

private:
    // Flags cleared first: an unmasked exception with its flag set would trap at once. The
    // four condition codes are then set, as a host's last comparison may leave them: any
    // x87 load or arithmetic on the way would change one of them.
    static void set(std::uint16_t control, std::uint32_t mxcsr) {
        asm volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control), "m"(mxcsr));
        std::uint16_t environment[14];
        asm volatile("fnstenv %0" : "=m"(environment));
        environment[2] |= 0x4700;  // C3, C2, C1, C0
        asm volatile("fldenv %0" : : "m"(environment));
    }
    FloatingPointState saved_;
};

// Every precision and rounding setting of the x87 control word, with every exception
// masked and with every one unmasked; and SSE settings of every rounding, unmasked
// exceptions, flush-to-zero and denormals-are-zero.
struct Setting {
    std::string what;
    std::uint16_t control;
    std::uint32_t mxcsr;
};

std::vector<Setting> hostSettings() {
    static const char* const precisions[] = {"single precision", "reserved precision", "double precision",
                                             "extended precision"};
    static const char* const roundings[] = {"to nearest", "down", "up", "toward zero"};
    std::vector<Setting> settings;
    for (std::uint16_t precision = 0; precision < 4; ++precision)
        for (std::uint16_t rounding = 0; rounding < 4; ++rounding)
            for (bool unmasked : {false, true}) {
                const std::uint16_t control = static_cast<std::uint16_t>(
                    0x0040 | precision << 8 | rounding << 10 | (unmasked ? 0x00 : 0x3F));
                // The SSE register takes the same rounding and masks.
                const std::uint32_t mxcsr = rounding << 13 | (unmasked ? 0x0000 : 0x1F80);
                settings.push_back({std::string(precisions[precision]) + ", rounding " + roundings[rounding] +
                                        (unmasked ? ", every exception unmasked" : ", every exception masked"),
                                    control, mxcsr});
            }
    settings.push_back({"the process's own x87 word, SSE flush-to-zero and denormals-are-zero",
                        FloatingPointState::current().control, 0x9FC0});
    return settings;
}

TEST(ScaledCounterValue, ItsResultAndTheHostsFloatingPointStateDoNotDependOnEachOther) {
    for (const Setting& setting : hostSettings()) {
        SCOPED_TRACE(setting.what);
        std::vector<std::int64_t> results;
        FloatingPointState before{}, after{};
        {
            HostFloatingPoint host(setting.control, setting.mxcsr);
            before = FloatingPointState::current();
            results = scaleAll(kScalingCases);
            after = FloatingPointState::current();
            // An exception left pending by the call would trap here.
            asm volatile("fwait");
        }
        EXPECT_EQ(before.control, setting.control);
        EXPECT_EQ(after.withoutConditionCodes(), before.withoutConditionCodes());
        expectScaled(kScalingCases, results);
    }
}

// The same through the replacement itself, as the host calls it, condition codes included.
TEST(ScaledQueryPerformanceCounter, LeavesTheHostsFloatingPointStateAsItWas) {
    const float saved = speedRatio;
    speedRatio = 1.1f;
    for (const Setting& setting : hostSettings()) {
        SCOPED_TRACE(setting.what);
        FloatingPointState before{}, after{};
        LARGE_INTEGER counter = {};
        {
            HostFloatingPoint host(setting.control, setting.mxcsr);
            before = FloatingPointState::current();
            scaledQueryPerformanceCounter(&counter);
            after = FloatingPointState::current();
            asm volatile("fwait");
        }
        EXPECT_EQ(after, before);
        EXPECT_GT(counter.QuadPart, 0);
    }
    speedRatio = saved;
}

// The product as double-precision arithmetic forms it, on the x87 unit set to double
// precision, rounding to nearest, exceptions masked: the counter rounded to a double, the
// product rounded once, then truncated, with the range ends and a ratio that is no number
// as the scaling treats them.
std::int64_t doubleArithmeticProduct(std::int64_t counter, float ratio) {
    if (counter == 0) return 0;
    HostFloatingPoint doublePrecision(0x027F, 0x1F80);
    volatile double asDouble = static_cast<double>(counter);
    volatile double product = asDouble * static_cast<double>(ratio);
    const double value = product;
    if (value != value) return counter;
    if (value >= 0x1p63) return kMax;
    if (value < -0x1p63) return kMin;
    return static_cast<std::int64_t>(value);
}

float floatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Counters of every magnitude and sign (those whose double rounds, ties included), against
// ratios of every exponent, subnormal ones and the ends of the range among them, and
// ratios of few significant bits, whose products often fall exactly halfway.
TEST(ScaledCounterValue, IsTheDoublePrecisionProductForEveryMagnitude) {
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<float> ratios = {1.0f, 1.1f, 0.5f, 1.25f, 1.5f, 3.0f, 0.75f, 1e-30f, 1e30f,
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(), std::nextafter(0.0001f, 1.0f),
                                 // The ends of the ratios every game speed lies in, and beside them.
                                 0x1p-8f, std::nextafter(0x1p-8f, 0.0f), 0x1p11f, std::nextafter(0x1p11f, 0.0f)};
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(next());
        ratios.push_back(floatOfBits(bits));                                   // anything, NaN too
        ratios.push_back(floatOfBits((bits & 0x807FFFFF) | (0x7B + i % 9) << 23));  // 1/16 to 16
        ratios.push_back(floatOfBits((bits & 0x80000000) | (bits >> 8 & 0x7F) << 17 | 0x3F800000));  // short
    }
    std::vector<std::int64_t> counters = {1, -1, pow2(53) + 1, pow2(53) + 3, -(pow2(53) + 1), kMax, kMin,
                                          kMax - 511, kMax - 512, kMin + 1, pow2(62) + pow2(9),
                                          pow2(52) - 1, pow2(52), pow2(52) + 1, pow2(41) - 1, pow2(41) + 1};
    for (int i = 0; i < 400; ++i) {
        const std::uint64_t bits = next();
        const std::int64_t value = static_cast<std::int64_t>(bits >> (1 + i % 63));
        counters.push_back(i % 2 ? value : -value);
    }
    std::size_t mismatches = 0;
    for (float ratio : ratios)
        for (std::int64_t counter : counters) {
            const std::int64_t expected = doubleArithmeticProduct(counter, ratio);
            const std::int64_t scaled = scaledCounterValue(counter, ratio);
            if (scaled == expected) continue;
            if (++mismatches <= 10)
                ADD_FAILURE() << "counter " << counter << ", ratio " << std::hexfloat << ratio << ": " << scaled
                              << " instead of " << expected;
        }
    EXPECT_EQ(mismatches, 0u);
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

// The replacement's own link to the system counter, in this test program the program's
// import entry: a stand-in that fails, as the system call may, with a value stored.
using CounterFunction = BOOL(WINAPI*)(LARGE_INTEGER*);
extern "C" CounterFunction kernelCounterEntry asm("__imp__QueryPerformanceCounter@4");

BOOL WINAPI failingCounter(LARGE_INTEGER* counter) {
    counter->QuadPart = 101;
    return FALSE;
}

void setCounterEntry(CounterFunction function) {
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(&kernelCounterEntry, sizeof kernelCounterEntry, PAGE_READWRITE, &previous));
    kernelCounterEntry = function;
    VirtualProtect(&kernelCounterEntry, sizeof kernelCounterEntry, previous, &previous);
}

TEST(ScaledQueryPerformanceCounter, PassesOnAFailedSystemCallWithTheValueScaled) {
    const CounterFunction system = kernelCounterEntry;
    const float saved = speedRatio;
    speedRatio = 2.0f;
    setCounterEntry(&failingCounter);
    LARGE_INTEGER counter = {};
    const BOOL result = scaledQueryPerformanceCounter(&counter);
    setCounterEntry(system);
    speedRatio = saved;
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(counter.QuadPart, 202);
}

} // namespace
