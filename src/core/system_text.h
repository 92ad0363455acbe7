// Texts the messages of every tool share: an address and a system error code in words.
#ifndef KELMORA_CORE_SYSTEM_TEXT_H
#define KELMORA_CORE_SYSTEM_TEXT_H
#include <cstdint>
#include <string>

// "0x5E9E14".
std::string hexAddress(std::uint32_t address);
// "error 5, Access denied": the code and the system's own text for it, without its final stop.
std::string systemErrorText(unsigned long code);

#endif
