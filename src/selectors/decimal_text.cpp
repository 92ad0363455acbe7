#include "selectors/decimal_text.h"

#include <cstdlib>

std::int32_t decimalValue(const std::string& text) {
    // long is 32 bits on this target; strtol stops at the range's ends instead of wrapping.
    static_assert(sizeof(long) == sizeof(std::int32_t), "32-bit long");
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}
