// The stand-in game's qpc line, read after SpeedAdjust with a ratio of 2 is on.
#ifndef KELMORA_TESTS_SUPPORT_SCALED_COUNTER_H
#define KELMORA_TESTS_SUPPORT_SCALED_COUNTER_H

#include <string>

// The reading through the game's import is the direct reading right after it, scaled by 2.
void expectScaledCounter(const std::string& output);
// The same for any factor (1: the clock as the system has it).
void expectCounterScaledBy(const std::string& output, float factor);

#endif
