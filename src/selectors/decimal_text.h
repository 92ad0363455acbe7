// Numbers in the data files: optional leading white space, an optional sign, then decimal
// digits up to the first non-digit; text without leading digits gives 0. Values beyond the
// 32-bit range stop at its ends.
#ifndef KELMORA_SELECTORS_DECIMAL_TEXT_H
#define KELMORA_SELECTORS_DECIMAL_TEXT_H
#include <cstdint>
#include <string>

std::int32_t decimalValue(const std::string& text);

#endif
