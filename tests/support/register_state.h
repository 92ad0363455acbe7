// The register state the site tests enter host code with: every general register holding a
// value of its own (no two alike, none an address of the host image), and the flags given.
// Header only: the test programs that run host code have the stand-in's site runner.
#ifndef KELMORA_TESTS_SUPPORT_REGISTER_STATE_H
#define KELMORA_TESTS_SUPPORT_REGISTER_STATE_H

#include "site_runner.h"

#include <cstdint>

namespace testregisters {

inline standin::HostState distinctRegisters(std::uint32_t flags) {
    standin::HostState state;
    state.eax = 0xA0A0A0A0;
    state.ecx = 0xC0C0C0C0;
    state.edx = 0xD0D0D0D0;
    state.ebx = 0xB0B0B0B0;
    state.ebp = 0xBEBEBEBE;
    state.esi = 0x5E5E5E5E;
    state.edi = 0xD1D1D1D1;
    state.eflags = flags;
    return state;
}

} // namespace testregisters

#endif
