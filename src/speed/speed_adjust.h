// Game speed: the host's performance counter import scaled by a ratio.
#ifndef KELMORA_SPEED_SPEED_ADJUST_H
#define KELMORA_SPEED_SPEED_ADJUST_H
#include <windows.h>

#include <cstdint>

// The factor applied to every counter reading the host makes. Written at most once, by
// installSpeedAdjust before the replacement is planted; only read afterwards.
extern float speedRatio;

// Keeps ratio as the factor when it is usable, then redirects the host executable's
// import of QueryPerformanceCounter to scaledQueryPerformanceCounter. Always true.
bool installSpeedAdjust(float ratio);

// QueryPerformanceCounter as the host sees it: the system counter times speedRatio.
extern "C" BOOL WINAPI scaledQueryPerformanceCounter(LARGE_INTEGER* counter);

// A ratio is kept only when it is a finite number greater than 0.0001 (compared in double
// precision).
bool isUsableSpeedRatio(float ratio);

// counter * ratio formed as in double precision, truncated toward zero; a product beyond
// the signed 64-bit range gives the nearest end of the range. Integer arithmetic only: the
// result does not depend on, and the call does not change, the floating-point state.
std::int64_t scaledCounterValue(std::int64_t counter, float ratio);

#endif
