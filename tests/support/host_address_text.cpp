#include "support/host_address_text.h"

#include <cstdio>

std::string hostAddressText(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
    return text;
}
