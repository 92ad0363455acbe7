#include "speed/speed_adjust.h"

#include "patch/import_redirect.h"

#include <cmath>
#include <cstdint>
#include <limits>

float speedRatio = 1.0f;

namespace {

// The x87 unit rounds every product to the precision its control word selects, and a
// Direct3D host commonly runs it at single precision. The product is therefore formed
// under a control word of our own (double precision, round to nearest, exceptions
// masked), and the host's control word is put back before returning.
double doublePrecisionProduct(std::int64_t counter, float ratio) {
    double product;
    double roundedCounter;
    std::uint16_t hostControl;
    std::uint16_t ownControl;
    std::uint32_t scratch;
    asm volatile(
        "fnstcw %[host]\n\t"
        "movzwl %[host], %[scratch]\n\t"
        "andl $0xF0C0, %[scratch]\n\t"  // keep the reserved bits
        "orl $0x023F, %[scratch]\n\t"   // 53-bit precision, round to nearest, all masked
        "movw %w[scratch], %[own]\n\t"
        "fldcw %[own]\n\t"
        "fildll %[counter]\n\t"
        "fstpl %[rounded]\n\t"          // the counter as a double ...
        "fldl %[rounded]\n\t"
        "fmuls %[ratio]\n\t"            // ... times the ratio, left on the x87 stack
        "fldcw %[host]\n\t"
        : [product] "=t"(product), [host] "=m"(hostControl), [own] "=m"(ownControl),
          [rounded] "=m"(roundedCounter), [scratch] "=&r"(scratch)
        : [counter] "m"(counter), [ratio] "m"(ratio)
        : "cc");
    return product;
}

} // namespace

std::int64_t scaledCounterValue(std::int64_t counter, float ratio) {
    if (counter == 0) return 0;  // also for an infinite ratio, where the product is undefined
    const double product = doublePrecisionProduct(counter, ratio);
    if (product != product) return counter;  // not a number: only from a ratio that is none
    constexpr double rangeEnd = 0x1p63;
    if (product >= rangeEnd) return std::numeric_limits<std::int64_t>::max();
    if (product < -rangeEnd) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(product);  // truncates toward zero
}

// A ratio that is not a finite number (1e40 is infinite in single precision) would make
// every reading the largest value and stop the game's clock.
bool isUsableSpeedRatio(float ratio) { return std::isfinite(ratio) && static_cast<double>(ratio) > 0.0001; }

extern "C" BOOL WINAPI scaledQueryPerformanceCounter(LARGE_INTEGER* counter) {
    // The plug-in's own import of the counter, which the redirection leaves alone.
    const BOOL result = QueryPerformanceCounter(counter);
    counter->QuadPart = scaledCounterValue(counter->QuadPart, speedRatio);
    return result;
}

bool installSpeedAdjust(float ratio) {
    if (isUsableSpeedRatio(ratio)) speedRatio = ratio;
    // Planted whatever the ratio; with the factor left at 1.0 the host reads the counter as is.
    redirectImport("Kernel32.dll", "QueryPerformanceCounter",
                   reinterpret_cast<const void*>(&scaledQueryPerformanceCounter));
    return true;
}
