// The one way every part of the plug-in reports progress: a printf-style message to the
// console (Console option) and to log.txt (Log option), flushed at once. Nothing is added.
#ifndef KELMORA_CORE_DEBUG_LOG_H
#define KELMORA_CORE_DEBUG_LOG_H
#include <cstdint>
#include <cstdio>

// Written by start-up before any module is set up, only read afterwards.
extern std::int32_t consoleEnabled;
extern std::int32_t logEnabled;
extern std::FILE* logFile;

void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
