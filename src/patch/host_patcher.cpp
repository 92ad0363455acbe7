#include "patch/host_patcher.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// Makes [address, address + length) read-write for the lifetime of the object and then
// gives every run of pages in it back its own previous protection. Windows changes whole
// pages, and the pages of one range may differ (code next to data): restoring them all to
// the first page's protection would leave data read-only or code not executable.
class WritableRange {
public:
    WritableRange(host::Address address, std::uint32_t length) : address_(address), length_(length) {
        if (length == 0 || address + length < address) return; // empty or wraps past 4 GB
        if (!recordProtections()) return;
        DWORD previous = 0;
        writable_ = VirtualProtect(pointer(), length_, PAGE_READWRITE, &previous) != 0;
    }

    ~WritableRange() {
        if (!writable_) return;
        for (const Run& run : runs_) {
            DWORD ignored = 0;
            VirtualProtect(reinterpret_cast<void*>(run.address), run.length, run.protection, &ignored);
        }
    }

    WritableRange(const WritableRange&) = delete;
    WritableRange& operator=(const WritableRange&) = delete;

    bool writable() const { return writable_; }
    std::uint8_t* pointer() const { return reinterpret_cast<std::uint8_t*>(address_); }

    // For code: the processor must not run stale instructions from the range.
    void flushInstructions() const {
        FlushInstructionCache(GetCurrentProcess(), pointer(), length_);
    }

private:
    struct Run {
        host::Address address;
        std::uint32_t length;
        DWORD protection;
    };

    // Every page of the range must be committed; each run of equal protection is noted.
    bool recordProtections() {
        host::Address at = address_;
        const host::Address end = address_ + length_;
        while (at < end) {
            MEMORY_BASIC_INFORMATION info{};
            if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
            if (info.State != MEM_COMMIT) {
                SetLastError(ERROR_INVALID_ADDRESS);
                return false;
            }
            const host::Address regionEnd =
                static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(info.BaseAddress)) +
                static_cast<host::Address>(info.RegionSize);
            const host::Address runEnd = (regionEnd > at && regionEnd < end) ? regionEnd : end;
            runs_.push_back(Run{at, runEnd - at, info.Protect});
            at = runEnd;
        }
        return true;
    }

    host::Address address_;
    std::uint32_t length_;
    bool writable_ = false;
    std::vector<Run> runs_;
};

void encodeBranch(std::uint8_t opcode, host::Address from, host::Address to, host::Address at) {
    // Unsigned subtraction wraps modulo 2^32: a target below the branch gives a negative value.
    const std::uint32_t displacement = to - (from + HostPatcher::kBranchLength);
    std::uint8_t bytes[HostPatcher::kBranchLength] = {
        opcode,
        static_cast<std::uint8_t>(displacement),
        static_cast<std::uint8_t>(displacement >> 8),
        static_cast<std::uint8_t>(displacement >> 16),
        static_cast<std::uint8_t>(displacement >> 24),
    };
    std::memcpy(reinterpret_cast<void*>(at), bytes, sizeof bytes);
}

template <typename Value>
bool writeValue(host::Address address, Value value) {
    WritableRange range(address, sizeof(Value));
    if (!range.writable()) return false;
    // One store of the whole value (the host may read it at any time).
    *reinterpret_cast<volatile Value*>(range.pointer()) = value;
    range.flushInstructions(); // the value may be an operand inside host code
    return true;
}

} // namespace

void HostPatcher::encodeJump(host::Address from, host::Address to, host::Address at) {
    encodeBranch(kJumpOpcode, from, to, at);
}

void HostPatcher::encodeCall(host::Address from, host::Address to, host::Address at) {
    encodeBranch(kCallOpcode, from, to, at);
}

bool HostPatcher::installJump(host::Address site, host::Address target, std::uint32_t length) {
    if (length < kBranchLength) return false; // the jump would not fit in the range
    WritableRange range(site, length);
    if (!range.writable()) return false;
    std::memset(range.pointer(), kNop, length);
    encodeJump(site, target, site);
    range.flushInstructions();
    return true;
}

bool HostPatcher::installCall(host::Address site, host::Address target, host::Address end) {
    if (end < site || end - site < 2 * kBranchLength) return false; // call and jump must fit
    const std::uint32_t length = end - site;
    WritableRange range(site, length);
    if (!range.writable()) return false;
    std::memset(range.pointer(), kNop, length);
    encodeCall(site, target, site);
    encodeJump(site + kBranchLength, end, site + kBranchLength);
    range.flushInstructions();
    return true;
}

bool HostPatcher::fillNops(host::Address address, std::uint32_t length) {
    WritableRange range(address, length);
    if (!range.writable()) return false;
    std::memset(range.pointer(), kNop, length);
    range.flushInstructions();
    return true;
}

bool HostPatcher::writeBytes(host::Address address, const void* bytes, std::uint32_t length) {
    WritableRange range(address, length);
    if (!range.writable()) return false;
    std::memcpy(range.pointer(), bytes, length);
    range.flushInstructions(); // also used to put the game's code back
    return true;
}

bool HostPatcher::write16(host::Address address, std::uint16_t value) {
    return writeValue<std::uint16_t>(address, value);
}

bool HostPatcher::write32(host::Address address, std::uint32_t value) {
    return writeValue<std::uint32_t>(address, value);
}
