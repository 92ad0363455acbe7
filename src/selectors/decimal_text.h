// Numbers in the data files: optional leading white space, an optional sign, then decimal
// digits up to the first non-digit; text without leading digits gives 0. Values beyond the
// 32-bit range stop at its ends.
#ifndef KELMORA_SELECTORS_DECIMAL_TEXT_H
#define KELMORA_SELECTORS_DECIMAL_TEXT_H
#include <cstddef>
#include <cstdint>
#include <string>

// A text read as a number, with how much of it the number took: the selectors store value,
// and the checker tells from the rest what of the text was not read.
struct [[nodiscard]] DecimalReading {
    std::int32_t value = 0;
    std::size_t used = 0;     // bytes of the text read (white space, sign and digits); 0: no number
    bool outOfRange = false;  // beyond the 32-bit range: value is the range's end

    // The value kept by a field of bits bits (8, 16 or 32): its low bits.
    std::uint32_t stored(int bits) const {
        return bits >= 32 ? static_cast<std::uint32_t>(value)
                          : static_cast<std::uint32_t>(value) & ((std::uint32_t{1} << bits) - 1);
    }
};

DecimalReading readDecimal(const std::string& text);
inline std::int32_t decimalValue(const std::string& text) { return readDecimal(text).value; }

#endif
