// Game speed: the host's performance counter import scaled by a ratio.
#ifndef KELMORA_SPEED_SPEED_ADJUST_H
#define KELMORA_SPEED_SPEED_ADJUST_H
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The factor applied to every counter reading the host makes. Written at most once, by
// installSpeedAdjust before the replacement is planted; only read afterwards.
extern float speedRatio;

struct KelmoraModule;
struct PatchPlan;
struct PlanResult;

// The module: its record in the module list.
extern const KelmoraModule speedAdjustModule;

// The module's patch plan: the executable's own import entry of QueryPerformanceCounter.
const PatchPlan& speedPlan();

// Keeps ratio as the factor when it is usable, then applies the plan: the host executable's
// import of QueryPerformanceCounter leads to scaledQueryPerformanceCounter. False when the
// executable has no such entry or it cannot be written (result, if given, says why).
bool installSpeedAdjust(float ratio, PlanResult* result = nullptr);

// QueryPerformanceCounter as the host sees it: the system counter times speedRatio.
extern "C" BOOL WINAPI scaledQueryPerformanceCounter(LARGE_INTEGER* counter);

// The ratio text as a number: after leading white space, the longest prefix that reads as
// a decimal floating-point number (sign, digits, point and fraction, exponent); 0.0 when
// there is none. Hexadecimal forms, infinity and NaN read only as far as a decimal prefix.
// used, when given, receives how many bytes of the text were read (0 when none).
double parseRatio(const std::string& text, std::size_t* used = nullptr);

// What start-up makes of the ratio text, for start-up itself and for kelmora-check.
struct RatioReading {
    double value = 0.0;       // parseRatio's number
    std::size_t used = 0;     // the bytes it reads (0: no number at all)
    std::size_t restAt = 0;   // the first byte after the number that is no white space, where
                              // reading stopped early (a decimal comma: "1,25" reads as 1);
                              // the text's size when nothing follows
    bool setsUp = false;      // the module is set up and logs its line: not for exactly 1.0
    bool usable = false;      // the factor is kept (isUsableSpeedRatio)
    float factor = 1.0f;      // what every counter reading is multiplied by
};
RatioReading readRatio(const std::string& text);

// A ratio is kept only when it is a finite number greater than 0.0001 (compared in double
// precision).
bool isUsableSpeedRatio(float ratio);

// counter * ratio formed as in double precision, truncated toward zero; a product beyond
// the signed 64-bit range gives the nearest end of the range. Integer arithmetic only: the
// result does not depend on, and the call does not change, the floating-point state.
std::int64_t scaledCounterValue(std::int64_t counter, float ratio);

#endif
