// A host address as the tools and the stand-in write it in their texts: "0x", then upper-case
// hexadecimal digits without leading zeros. The tests build the texts they expect or pass from
// the constants of patch/host.h with it; written here on its own, not taken from the code
// under test, so that a change of the tools' format still shows.
#ifndef KELMORA_TESTS_SUPPORT_HOST_ADDRESS_TEXT_H
#define KELMORA_TESTS_SUPPORT_HOST_ADDRESS_TEXT_H
#include <cstdint>
#include <string>

std::string hostAddressText(std::uint32_t address);

#endif
