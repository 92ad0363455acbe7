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

// A ratio is kept only when it is a finite number greater than 0.0001 (compared in double
// precision).
bool isUsableSpeedRatio(float ratio);

// counter * ratio formed as in double precision, truncated toward zero; a product beyond
// the signed 64-bit range gives the nearest end of the range. Integer arithmetic only: the
// result does not depend on, and the call does not change, the floating-point state.
std::int64_t scaledCounterValue(std::int64_t counter, float ratio);

#endif
