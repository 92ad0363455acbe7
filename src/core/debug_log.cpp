#include "core/debug_log.h"

#include <cstdarg>
#include <cstdlib>

std::int32_t consoleEnabled = 0;
std::int32_t logEnabled = 0;
std::FILE* logFile = nullptr;

void DebugLog(const char* format, ...) {
    std::FILE* const log = logEnabled ? logFile : nullptr;
    if (!consoleEnabled && !log) return;

    // Formatted once, then written by one call per stream: the stream's own lock keeps the
    // message whole against other host threads writing at the same time.
    char local[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(local, sizeof local, format, arguments);
    va_end(arguments);
    if (length < 0) return;

    const char* message = local;
    std::size_t size = static_cast<std::size_t>(length);
    char* large = nullptr;
    if (size >= sizeof local) {
        large = static_cast<char*>(std::malloc(size + 1));
        if (large) {
            va_start(arguments, format);
            std::vsnprintf(large, size + 1, format, arguments);
            va_end(arguments);
            message = large;
        } else {
            size = sizeof local - 1;  // no memory: the message as far as it was formatted
        }
    }

    if (consoleEnabled) std::fwrite(message, 1, size, stdout);
    if (log) {
        std::fwrite(message, 1, size, log);
        std::fflush(log);
    }
    std::free(large);
}
