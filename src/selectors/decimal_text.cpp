#include "selectors/decimal_text.h"

#include <cerrno>
#include <cstdlib>

DecimalReading readDecimal(const std::string& text) {
    // long is 32 bits on this target; strtol stops at the range's ends instead of wrapping.
    static_assert(sizeof(long) == sizeof(std::int32_t), "32-bit long");
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    DecimalReading reading;
    reading.value = static_cast<std::int32_t>(std::strtol(start, &end, 10));
    reading.outOfRange = errno == ERANGE;
    reading.used = static_cast<std::size_t>(end - start);
    return reading;
}
