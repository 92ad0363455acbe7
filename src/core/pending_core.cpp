// PENDING: replaced by the core implementation.
#include "core/debug_log.h"
std::int32_t consoleEnabled = 0;
std::int32_t logEnabled = 0;
std::FILE* logFile = nullptr;
void DebugLog(const char*, ...) {}
