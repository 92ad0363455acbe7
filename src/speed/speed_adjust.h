// Game speed: the host's performance counter import scaled by a ratio.
#ifndef KELMORA_SPEED_SPEED_ADJUST_H
#define KELMORA_SPEED_SPEED_ADJUST_H
#include <windows.h>

extern float speedRatio;

bool installSpeedAdjust(float ratio);
extern "C" BOOL WINAPI scaledQueryPerformanceCounter(LARGE_INTEGER* counter);

#endif
