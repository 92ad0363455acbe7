// PENDING: replaced by the speed adjustment implementation.
#include "speed/speed_adjust.h"
float speedRatio = 1.0f;
bool installSpeedAdjust(float) { return true; }
extern "C" BOOL WINAPI scaledQueryPerformanceCounter(LARGE_INTEGER* c) { return QueryPerformanceCounter(c); }
