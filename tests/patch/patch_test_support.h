// Helpers of the patch tests: reading host bytes, decoding the branches the primitives write,
// the status flags that x86 arithmetic sets, small stubs in the image's scratch pages.
#ifndef KELMORA_TESTS_PATCH_SUPPORT_H
#define KELMORA_TESTS_PATCH_SUPPORT_H

// What the routines of test_routines.S return.
#define TEST_READ_RESULT 0x600DF00D
#define TEST_RELEASE_RESULT 0x0E7E0E7E

#ifndef __ASSEMBLER__
#include "patch/host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace patchtest {

std::vector<std::uint8_t> bytesAt(host::Address address, std::uint32_t length);
std::string hex(const std::vector<std::uint8_t>& bytes); // "E8 00 ..."
std::uint32_t protectionAt(host::Address address);         // PAGE_* of the page
// The protection with write-copy read as read-write: Wine reports a writable page of a loaded
// image as write-copy again after every protection change, until the page is next written.
std::uint32_t writableAlike(std::uint32_t protection);
std::uint32_t read32(host::Address address);

// The three instructions the primitives write: E8 rel32, E9 rel32, 90.
struct Branch {
    enum Kind { Call, Jump, Nop } kind;
    host::Address address;
    host::Address target; // Call and Jump
};
// Decodes [address, address + length) as a run of those instructions only. False when any
// other byte starts an instruction or an instruction runs past the end.
bool decodeBranches(host::Address address, std::uint32_t length, std::vector<Branch>& decoded);

// The status flags (CF PF AF ZF SF OF) of a 32-bit add and sub.
std::uint32_t addFlags(std::uint32_t a, std::uint32_t b);
std::uint32_t subFlags(std::uint32_t a, std::uint32_t b);

// Writes code at address (a scratch page of the image) and makes its page execute-read:
// "mov eax, marker" followed by a jump to continueAt, or by a return when continueAt is 0.
void writeMarkerStub(host::Address address, std::uint32_t marker, host::Address continueAt);

} // namespace patchtest

// test_routines.S: host-side routines for the sites that call a routine given in a register.
// Each keeps the flags and every register but EAX, and notes its argument and its calls.
extern "C" {
void testReadRoutine();    // cdecl (record) -> EAX = kTestReadResult
void testReleaseRoutine(); // stdcall (event) -> EAX = kTestReleaseResult, removes its argument
extern std::uint32_t testReadRoutineArgument, testReadRoutineCalls;
extern std::uint32_t testReleaseRoutineArgument, testReleaseRoutineCalls;
}
constexpr std::uint32_t kTestReadResult = TEST_READ_RESULT;
constexpr std::uint32_t kTestReleaseResult = TEST_RELEASE_RESULT;

#endif // __ASSEMBLER__
#endif
