// The writes the plug-in makes into the host's image: jumps and calls into its own stubs,
// no-operation fills and single 16- and 32-bit values. Each writing operation makes exactly
// the range it writes read-write, writes, and puts every page of the range back to the
// protection it had; a range that does not become writable is not written and gives false.
#ifndef KELMORA_PATCH_HOST_PATCHER_H
#define KELMORA_PATCH_HOST_PATCHER_H

#include "patch/host.h"

#include <cstdint>

class HostPatcher {
public:
    HostPatcher() = delete;

    // length bytes at site: a jump to target, then 0x90 up to site + length (length >= 5).
    static bool installJump(host::Address site, host::Address target, std::uint32_t length);
    // end - site bytes at site: a call to target, a jump to end, then 0x90 up to end
    // (end - site >= 10). The stub returns onto the jump, so the host continues at end.
    static bool installCall(host::Address site, host::Address target, host::Address end);
    static bool fillNops(host::Address address, std::uint32_t length);
    static bool write16(host::Address address, std::uint16_t value);
    static bool write32(host::Address address, std::uint32_t value);
    // length bytes copied to address, in one block (a whole host table).
    static bool writeBytes(host::Address address, const void* bytes, std::uint32_t length);

    // Five bytes at `at`: E9 (jump) or E8 (call) and the displacement to - (from + 5),
    // with 32-bit wrap-around. No protection change: the caller has made `at` writable.
    static void encodeJump(host::Address from, host::Address to, host::Address at);
    static void encodeCall(host::Address from, host::Address to, host::Address at);

    // The address of a plug-in routine, as a patch target.
    template <typename Function>
    static host::Address addressOf(Function* function) {
        return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(function));
    }

    static constexpr std::uint8_t kJumpOpcode = 0xE9;
    static constexpr std::uint8_t kCallOpcode = 0xE8;
    static constexpr std::uint8_t kNop = 0x90;
    static constexpr std::uint32_t kBranchLength = 5;
};

#endif
