// Runs host code of the stand-in image, patched or not, from a start address with chosen
// values in all eight general registers and the flags, until the host reaches a given
// continuation address, and captures every register, the flags and ESP there.
//
// The runner plants a temporary jump to its capture routine at the continuation address
// (5 bytes, restored after the run). By default the host's stack lies in the calling
// thread's own stack, far below the runner's frame (so host code, stubs and the Windows
// services they call have room), at the same address for every run from one thread: the
// ESP of two runs, unpatched and patched, can be compared directly. The caller chooses the
// 32-bit values at [ESP + offset] before the run and reads them back after it.
//
// A fault in the host code (an access violation, an int3 of the image's filler, an invalid
// instruction) ends the run: run() returns false and fault() tells what happened. Runs do not
// overlap: one thread at a time; host code may start a nested run.
//
//     standin::SiteRunner runner;
//     standin::HostState entry;
//     entry.ebx = 3;
//     entry.esi = objectAddress;
//     runner.setStack(0x24, resultAddress);
//     if (runner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, entry))
//         use(runner.exit(), runner.stack(0x24));
#ifndef STANDIN_SITE_RUNNER_H
#define STANDIN_SITE_RUNNER_H

// Layout of the run context shared with site_runner.S (byte offsets).
#define SITE_RUN_START 0
#define SITE_RUN_ENTRY_ESP 4
#define SITE_RUN_ENTRY_IMAGE 8      // 9 values: edi esi ebp (unused) ebx edx ecx eax eflags
#define SITE_RUN_RUNNER_ESP 44
#define SITE_RUN_FRAME_IN 48
#define SITE_RUN_FRAME_BELOW 0x100  // bytes of the host stack below the entry ESP that are kept
#define SITE_RUN_FRAME_ABOVE 0x400  // bytes at and above the entry ESP: [ESP + 0] .. [ESP + 0x3FC]
#define SITE_RUN_FRAME_BYTES (SITE_RUN_FRAME_BELOW + SITE_RUN_FRAME_ABOVE)
#define SITE_RUN_FRAME_OUT (SITE_RUN_FRAME_IN + SITE_RUN_FRAME_BYTES)
// The capture record (siteRunCaptured): edi esi ebp esp ebx edx ecx eax eflags.

#ifndef __ASSEMBLER__
#include "patch/host.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace standin {

// EFLAGS bits.
constexpr std::uint32_t kCarryFlag = 0x001;
constexpr std::uint32_t kParityFlag = 0x004;
constexpr std::uint32_t kAdjustFlag = 0x010;
constexpr std::uint32_t kZeroFlag = 0x040;
constexpr std::uint32_t kSignFlag = 0x080;
constexpr std::uint32_t kDirectionFlag = 0x400;
constexpr std::uint32_t kOverflowFlag = 0x800;
// The six status flags that arithmetic sets.
constexpr std::uint32_t kStatusFlags =
    kCarryFlag | kParityFlag | kAdjustFlag | kZeroFlag | kSignFlag | kOverflowFlag;

// The host's general registers and flags at one moment.
struct HostState {
    std::uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0;
    std::uint32_t esp = 0, ebp = 0, esi = 0, edi = 0;
    std::uint32_t eflags = 0;
};
bool operator==(const HostState& a, const HostState& b);
inline bool operator!=(const HostState& a, const HostState& b) { return !(a == b); }
std::string describe(const HostState& state);
std::ostream& operator<<(std::ostream& out, const HostState& state);

class SiteRunner {
public:
    static constexpr int kStackBelow = SITE_RUN_FRAME_BELOW;
    static constexpr int kStackAbove = SITE_RUN_FRAME_ABOVE;

    SiteRunner();
    ~SiteRunner();
    SiteRunner(const SiteRunner&) = delete;
    SiteRunner& operator=(const SiteRunner&) = delete;

    // [ESP + offset] at entry, for offset 0, 4, ... kStackAbove - 4. Every other stack value
    // at entry is 0. Values stay set for later runs of this runner.
    void setStack(int offset, std::uint32_t value);
    void clearStack();
    // Run on this ESP instead of the default place in the thread's stack (memory the caller
    // owns, with room below it). 0 goes back to the default.
    void useStackPointer(host::Address esp);

    // Runs host code at start with entry's registers (entry.esp is ignored: the runner
    // chooses ESP) and its status flags and direction flag, until continuation. True when
    // the host reached the continuation.
    bool run(host::Address start, host::Address continuation, const HostState& entry);

    // After a run that reached the continuation:
    const HostState& exit() const { return exit_; }
    // ESP at entry (exit().esp - entryStackPointer() is what the code did to the stack).
    host::Address entryStackPointer() const { return entryEsp_; }
    // [entry ESP + offset] at the continuation, for offset -kStackBelow .. kStackAbove - 4
    // (below the entry ESP: what the host code pushed there).
    std::uint32_t stack(int offset) const;

    struct Fault {
        std::uint32_t code = 0;     // Windows exception code; 0: no fault
        host::Address address = 0;  // where it happened
        HostState state;            // registers at the fault
    };
    // After a run that returned false: the fault, or code 0 with why the run did not start.
    const Fault& fault() const { return fault_; }
    const std::string& error() const { return error_; }

    struct Context; // shared with site_runner.S

private:
    Context* context_;
    host::Address chosenEsp_ = 0;
    host::Address entryEsp_ = 0;
    HostState exit_;
    Fault fault_;
    std::string error_;
};

// Runs once with a fresh runner and returns the state at the continuation; a run that does
// not reach it ends the program with a message (for the stand-in's commands).
HostState runHostCode(host::Address start, host::Address continuation, const HostState& entry);

} // namespace standin

#endif // __ASSEMBLER__
#endif
