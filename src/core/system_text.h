// Texts the messages of every tool share: an address and a system error code in words.
#ifndef KELMORA_CORE_SYSTEM_TEXT_H
#define KELMORA_CORE_SYSTEM_TEXT_H
#include <cstdint>
#include <string>

// The address as "0x" and upper-case hexadecimal digits without leading zeros.
std::string hexAddress(std::uint32_t address);
// "error 5, Access denied": the code and the system's own text for it, without its final stop.
std::string systemErrorText(unsigned long code);

#endif
