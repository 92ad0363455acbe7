/*
 * Reads and decodes host code in place, predicts x86 status flags and builds small stubs for the
 * patch tests. Addresses are used directly as pointers, so the reading helpers need mapped,
 * readable memory. The flag helpers share one function for the flags that depend on the result
 * alone, then add carry, auxiliary carry and overflow from the operands. The counters at the top
 * are shared global state, which a test must zero before it counts calls.
 */
#include "patch_test_support.h"

#include "host_image.h"
#include "patch/host_patcher.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" {
std::uint32_t testReadRoutineArgument = 0, testReadRoutineCalls = 0;
std::uint32_t testReleaseRoutineArgument = 0, testReleaseRoutineCalls = 0;
}

namespace patchtest {

std::vector<std::uint8_t> bytesAt(host::Address address, std::uint32_t length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Room for a space, two digits and the terminating null.
    char part[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}

std::uint32_t protectionAt(host::Address address) {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info)) return 0;
    return info.Protect;
}

std::uint32_t writableAlike(std::uint32_t protection) {
    if (protection == PAGE_WRITECOPY) return PAGE_READWRITE;
    if (protection == PAGE_EXECUTE_WRITECOPY) return PAGE_EXECUTE_READWRITE;
    return protection;
}

std::uint32_t read32(host::Address address) {
    std::uint32_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), 4);
    return value;
}

// On failure the branches decoded before the bad byte stay in the vector, so use it only after a
// true result.
bool decodeBranches(host::Address address, std::uint32_t length, std::vector<Branch>& decoded) {
    decoded.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    std::uint32_t at = 0;
    while (at < length) {
        const std::uint8_t opcode = bytes[at];
        if (opcode == 0x90) {
            decoded.push_back(Branch{Branch::Nop, address + at, 0});
            at += 1;
            continue;
        }
        if ((opcode != 0xE8 && opcode != 0xE9) || length - at < 5) return false;
        std::uint32_t displacement;
        std::memcpy(&displacement, bytes + at + 1, 4);
        // A displacement counts from the end of the 5-byte instruction: at 0x1000, a displacement
        // of 0x20 leads to 0x1025.
        const host::Address next = address + at + 5;
        decoded.push_back(Branch{opcode == 0xE8 ? Branch::Call : Branch::Jump, address + at,
                                 next + displacement});
        at += 5;
    }
    return true;
}

namespace {
std::uint32_t resultFlags(std::uint32_t result) {
    std::uint32_t flags = 0;
    if (result == 0) flags |= 0x040;                 // ZF
    if (result & 0x80000000u) flags |= 0x080;        // SF
    // Parity covers only the low byte, whatever the upper bits hold.
    if (__builtin_parity(result & 0xFF) == 0) flags |= 0x004; // PF: even number of set bits
    return flags;
}
} // namespace

std::uint32_t addFlags(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t result = a + b;
    std::uint32_t flags = resultFlags(result);
    if (result < a) flags |= 0x001;                                  // CF
    // The exclusive or leaves the carry into each bit, and bit 4 shows a carry out of the low
    // four: 0xF + 1 sets it.
    if ((a ^ b ^ result) & 0x10) flags |= 0x010;                     // AF
    // Overflow needs operands of equal sign and a result of the other sign, as in 0x7FFFFFFF + 1.
    if ((~(a ^ b) & (a ^ result)) & 0x80000000u) flags |= 0x800;     // OF
    return flags;
}

std::uint32_t subFlags(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t result = a - b;
    std::uint32_t flags = resultFlags(result);
    if (a < b) flags |= 0x001;
    if ((a ^ b ^ result) & 0x10) flags |= 0x010;
    // Here the operands must differ in sign, and the result must differ in sign from a: 0x80000001
    // - 2 gives 0x7FFFFFFF.
    if (((a ^ b) & (a ^ result)) & 0x80000000u) flags |= 0x800;
    return flags;
}

void writeMarkerStub(host::Address address, std::uint32_t marker, host::Address continueAt) {
    std::uint8_t code[10] = {0xB8};
    std::memcpy(code + 1, &marker, 4);
    std::uint32_t length = 6;
    code[5] = 0xC3;
    if (continueAt != 0) {
        // The jump ends at address + 10, after 5 bytes of mov and 5 of its own.
        const std::uint32_t displacement = continueAt - (address + 10);
        code[5] = 0xE9;
        std::memcpy(code + 6, &displacement, 4);
        length = 10;
    }
    standin::writeHostMemory(address, code, length);
    DWORD previous = 0;
    VirtualProtect(reinterpret_cast<void*>(address), length, PAGE_EXECUTE_READ, &previous);
}

} // namespace patchtest
