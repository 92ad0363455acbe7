// The host's registers as a hook stub saves them (see stub_frame.inc): the order of the
// x86 "pushad" frame, with the flags word the stub pushed just before it. A C++ handler
// that a stub calls gets a pointer to this frame; what it changes there, the host gets back.
#ifndef KELMORA_PATCH_HOST_REGISTERS_H
#define KELMORA_PATCH_HOST_REGISTERS_H
#include <cstdint>

struct HostRegisters {
    std::uint32_t edi;
    std::uint32_t esi;
    std::uint32_t ebp;
    std::uint32_t savedEsp; // ESP after the flags were pushed; see hostStackPointer()
    std::uint32_t ebx;
    std::uint32_t edx;
    std::uint32_t ecx;
    std::uint32_t eax;
    std::uint32_t eflags;

    // ESP as it was when the stub began to save (before the flags were pushed).
    std::uint32_t hostStackPointer() const { return savedEsp + 4; }
};
static_assert(sizeof(HostRegisters) == 36, "pushad frame plus flags");

#endif
