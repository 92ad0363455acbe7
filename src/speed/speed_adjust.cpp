#include "speed/speed_adjust.h"

#include "core/debug_log.h"
#include "patch/import_redirect.h"
#include "patch/module_record.h"
#include "patch/patch_plan.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

float speedRatio = 1.0f;

namespace {

constexpr const char* kCounterModule = "Kernel32.dll";
constexpr const char* kCounterFunction = "QueryPerformanceCounter";

// A push stub on the game's way to the counter is named in the log: in the game's own code
// its operand was written; outside the game's image it is another module's code, left as it
// is, and the game's own entry was written instead.
void logStubRoute(const ImportRoute& route) {
    if (route.stub == 0) return;
    if (route.stubInImage()) {
        DebugLog("%s: the game's import of %s leads to a push stub at 0x%X in the game's own code; the "
                 "stub now pushes the scaled counter\n",
                 speedAdjustModule.name, kCounterFunction, static_cast<unsigned>(route.stub));
        return;
    }
    DebugLog("%s: the game's import of %s leads to a push stub at 0x%X outside the game's image "
             "(another module's code, left as it is); the game's import entry at 0x%X now leads to the scaled "
             "counter, which reads the counter that the stub leads to\n",
             speedAdjustModule.name, kCounterFunction, static_cast<unsigned>(route.stub), static_cast<unsigned>(route.entry));
}

// The product is formed in integers: the host may leave the x87 unit at any precision and
// rounding (a Direct3D host commonly runs it at single precision) and with exceptions
// unmasked, and switching its control word back and forth costs more than the rest of a
// reading. The steps are those of double-precision arithmetic: the counter rounded to a
// 53-bit significand, the exact product with the ratio's 24-bit significand rounded to 53
// bits, both to nearest with ties to even, then truncated toward zero.

constexpr int kSignificandBits = 53;

int bitLength(std::uint64_t value) { return value == 0 ? 0 : 64 - __builtin_clzll(value); }

// kept (a value shifted right by shift, 1 to 31) rounded by the bits shifted out, the low
// ones of dropped: to nearest, ties to even. The result may carry into one bit more (2^53
// from just below it), which is still the rounded value.
std::uint64_t roundedToEven(std::uint64_t kept, std::uint32_t dropped, int shift) {
    const std::uint32_t rest = dropped & ((1u << shift) - 1);
    const std::uint32_t half = 1u << (shift - 1);
    return kept + (rest > half || (rest == half && (kept & 1) != 0));
}

// magnitude * significand * 2^exponent as the product of two doubles truncates it.
std::uint64_t productMagnitude(std::uint64_t magnitude, std::uint32_t significand, int& exponent) {
    // The counter as a double: at most 53 significant bits.
    if (magnitude >> kSignificandBits != 0) {
        const int shift = bitLength(magnitude) - kSignificandBits;
        magnitude = roundedToEven(magnitude >> shift, static_cast<std::uint32_t>(magnitude), shift);
        exponent += shift;
    }
    // The exact product, below 2^77: high * 2^32 + low's own low word.
    const std::uint64_t low = std::uint64_t{static_cast<std::uint32_t>(magnitude)} * significand;
    const std::uint64_t high =
        std::uint64_t{static_cast<std::uint32_t>(magnitude >> 32)} * significand + (low >> 32);
    std::uint64_t product;
    if (high >> (kSignificandBits - 32) == 0) {
        product = high << 32 | static_cast<std::uint32_t>(low);  // exact in a double
    } else {
        // 54 to 77 bits: rounded to 53 (shift 1 to 24).
        const int shift = bitLength(high) + 32 - kSignificandBits;
        const std::uint32_t lowWord = static_cast<std::uint32_t>(low);
        product = roundedToEven(high << (32 - shift) | lowWord >> shift, lowWord, shift);
        exponent += shift;
    }
    return product;
}

// (high:low) >> count for a count below 32, its low word. One instruction, where the
// compiler's 64-bit shift also tests for counts of 32 and more.
inline std::uint32_t shiftedRight(std::uint32_t high, std::uint32_t low, std::uint32_t count) {
    asm("shrdl %%cl, %1, %0" : "+r"(low) : "r"(high), "c"(count) : "cc");
    return low;
}

// Every reading a game takes, in two multiplications: a counter from 0 to below 2^52 and
// a ratio from 2^-8 to below 2^11 (every speed worth setting), whose product stays below
// 2^52. With the ratio m / 2^k (m its 24-bit significand, k from 13 to 31), the product's
// integer part q = counter * m >> k is exact; the double rounding can only carry into q,
// when the fraction lies within half a unit of the product's 53rd significant bit below
// the next integer. -1 for everything else.
inline std::int64_t scaledInTheCommonRange(std::uint32_t low, std::uint32_t high, std::uint32_t bits) {
    const std::uint32_t k = 150 - (bits >> 23);  // a negative ratio gives a k out of range
    if (high >> 20 != 0 || k - 13 > 31 - 13) return -1;
    const std::uint32_t m = (bits & 0x7FFFFF) | 0x800000;
    // counter * m in three words w2:w1:w0, below 2^76.
    const std::uint64_t lowProduct = std::uint64_t{low} * m;
    const std::uint64_t highProduct = std::uint64_t{high} * m;
    const std::uint32_t w0 = static_cast<std::uint32_t>(lowProduct);
    const std::uint32_t lowCarry = static_cast<std::uint32_t>(lowProduct >> 32);
    const std::uint32_t w1 = lowCarry + static_cast<std::uint32_t>(highProduct);
    const std::uint32_t w2 = static_cast<std::uint32_t>(highProduct >> 32) + (w1 < lowCarry);
    const std::uint32_t qLow = shiftedRight(w1, w0, k);
    const std::uint32_t qHigh = shiftedRight(w2, w1, k);
    if (qHigh >> 20 != 0) return -1;
    // The fraction, as a 32-bit fixed-point number. The product has k + bitLength(q)
    // significant bits; half the unit of its 53rd is 2^(bitLength(q) - 22) in this fixed
    // point, at most q >> 21. A tie rounds up, as the next integer is even in that unit.
    const std::uint64_t q = std::uint64_t{qHigh} << 32 | qLow;
    const std::uint32_t fraction = w0 << (32 - k);
    const std::uint32_t halfUnitBound = static_cast<std::uint32_t>(q >> 21);
    if (fraction < 0u - halfUnitBound || halfUnitBound == 0) return static_cast<std::int64_t>(q);
    const std::uint32_t halfUnit = 1u << (31 - __builtin_clz(halfUnitBound));
    return static_cast<std::int64_t>(q + (fraction >= 0u - halfUnit));
}

// Any counter and any ratio. Kept out of line, so that the common range runs without the
// registers this path needs.
__attribute__((noinline)) std::int64_t scaledInGeneral(std::int64_t counter, std::uint32_t bits) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (counter == 0) return 0;  // also for an infinite ratio, where the product is undefined

    const bool negative = (counter < 0) != (bits >> 31 != 0);
    const std::uint32_t biasedExponent = bits >> 23 & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    if (biasedExponent == 0xFF) {
        if (fraction != 0) return counter;  // not a number: the reading is left as it is
        return negative ? kMin : kMax;      // infinite
    }
    if (biasedExponent == 0 && fraction == 0) return 0;
    // ratio = significand * 2^exponent; a subnormal ratio has no implicit bit.
    const std::uint32_t significand = biasedExponent != 0 ? fraction | 0x800000 : fraction;
    int exponent = biasedExponent != 0 ? static_cast<int>(biasedExponent) - 150 : -149;

    const std::uint64_t magnitude =
        counter < 0 ? 0 - static_cast<std::uint64_t>(counter) : static_cast<std::uint64_t>(counter);
    const std::uint64_t product = productMagnitude(magnitude, significand, exponent);

    // product * 2^exponent truncated toward zero; a product beyond the signed 64-bit range
    // gives the nearest end of the range (-2^63 itself is in range and is that end).
    std::uint64_t truncated;
    if (exponent >= 0) {
        if (exponent >= 63 || product > static_cast<std::uint64_t>(kMax) >> exponent) return negative ? kMin : kMax;
        truncated = product << exponent;
    } else {
        truncated = exponent <= -64 ? 0 : product >> -exponent;
    }
    return static_cast<std::int64_t>(negative ? 0 - truncated : truncated);
}

// The ratio is taken as its bits: even a load of a float into the x87 unit changes its
// status word.
std::int64_t scaledByRatioBits(std::int64_t counter, std::uint32_t bits) {
    const std::int64_t scaled = scaledInTheCommonRange(static_cast<std::uint32_t>(counter),
                                                       static_cast<std::uint32_t>(counter >> 32), bits);
    return scaled >= 0 ? scaled : scaledInGeneral(counter, bits);
}

std::uint32_t bitsOf(const float& ratio) {
    std::uint32_t bits;
    std::memcpy(&bits, &ratio, sizeof bits);
    return bits;
}

} // namespace

std::int64_t scaledCounterValue(std::int64_t counter, float ratio) {
    return scaledByRatioBits(counter, bitsOf(ratio));
}

// A ratio that is not a finite number (1e40 is infinite in single precision) would make
// every reading the largest value and stop the game's clock.
bool isUsableSpeedRatio(float ratio) { return std::isfinite(ratio) && static_cast<double>(ratio) > 0.0001; }

extern "C" BOOL WINAPI scaledQueryPerformanceCounter(LARGE_INTEGER* counter) {
    // The plug-in's own import of the counter, which the redirection leaves alone: the
    // function that the game's entry, or the push stub it led to, called.
    const BOOL result = QueryPerformanceCounter(counter);
    counter->QuadPart = scaledByRatioBits(counter->QuadPart, bitsOf(speedRatio));
    return result;
}

const PatchPlan& speedPlan() {
    static const PatchPlace places[] = {
        importPlace(kCounterModule, kCounterFunction, reinterpret_cast<const void*>(&scaledQueryPerformanceCounter)),
    };
    static const PatchPlan plan = planOf(places);
    return plan;
}

double parseRatio(const std::string& text, std::size_t* used) {
    if (used) *used = 0;
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* const start = p;
    auto digits = [&p] {
        const char* first = p;
        while (*p >= '0' && *p <= '9') ++p;
        return p != first;
    };
    if (*p == '+' || *p == '-') ++p;
    bool mantissa = digits();
    if (*p == '.') {
        ++p;
        mantissa = digits() || mantissa;
    }
    if (!mantissa) return 0.0;
    const char* end = p;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (digits()) end = p;
    }
    if (used) *used = static_cast<std::size_t>(end - text.c_str());
    // The prefix alone: strtod would also read hexadecimal, infinity and NaN forms.
    return std::strtod(std::string(start, end).c_str(), nullptr);
}

RatioReading readRatio(const std::string& text) {
    RatioReading reading;
    reading.value = parseRatio(text, &reading.used);
    reading.restAt = reading.used;
    while (reading.restAt < text.size() && std::isspace(static_cast<unsigned char>(text[reading.restAt])))
        ++reading.restAt;
    reading.setsUp = reading.value != 1.0;
    const float narrowed = static_cast<float>(reading.value);
    reading.usable = isUsableSpeedRatio(narrowed);
    reading.factor = reading.setsUp && reading.usable ? narrowed : 1.0f;
    return reading;
}

bool installSpeedAdjust(float ratio, PlanResult* result) {
    if (isUsableSpeedRatio(ratio)) speedRatio = ratio;
    // The route as the plan finds it, for the log.
    const ImportRoute route = findImportRouteOf(kCounterModule, kCounterFunction, mainImageExtent().base);
    // Planted whatever the ratio; with the factor left at 1.0 the host reads the counter as is.
    const PlanResult applied = applyPatchPlan(speedPlan());
    if (result) *result = applied;
    if (applied.written()) logStubRoute(route);
    return applied.written();
}

namespace {

SetUpOutcome setUpSpeedAdjust(ModuleRequest& request) {
    SetUpOutcome outcome;
    installSpeedAdjust(request.ratio, &outcome.plan);
    return outcome;
}

} // namespace

// It patches no code of its own: it writes only into the build another module recognises.
const KelmoraModule speedAdjustModule = {
    "SpeedAdjust", nullptr, speedPlan, false, true, ModuleInput::Ratio, setUpSpeedAdjust, false, nullptr,
};
