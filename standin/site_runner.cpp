/*
 * Executes a stretch of host machine code on a stack of its own and brings back the registers,
 * flags and stack found where it stops. SiteRunner::run fills a Context, plants a jump at the
 * continuation, publishes the context in siteRunActive and enters the assembly part. Control
 * returns either through that jump and siteRunnerCapture, or through the exception handler, which
 * sends a faulting thread to siteRunnerRecover. The active pointer and the capture record are
 * globals, so a recursive mutex admits one thread at a time while still allowing nested runs.
 */
#include "site_runner.h"

#include "host_image.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace standin {

// The assembly reaches these fields by byte offset, so their order and sizes must match the
// SITE_RUN_ constants: entryImage at 8 takes 36 bytes, which puts runnerEsp at 44 and frameIn at
// 48. Fields for C++ alone belong after frameOut, where they move nothing.
struct SiteRunner::Context {
    host::Address start;
    host::Address entryEsp;
    std::uint32_t entryImage[9]; // popad order, then the flags
    // faultHandler loads this into ESP, so it must be set before host code can fault.
    std::uint32_t runnerEsp;
    std::uint32_t frameIn[SITE_RUN_FRAME_BYTES / 4];
    std::uint32_t frameOut[SITE_RUN_FRAME_BYTES / 4];
    // Used by C++ only.
    DWORD threadId;
    SiteRunner::Fault fault;
};
static_assert(offsetof(SiteRunner::Context, start) == SITE_RUN_START, "site_runner.S");
static_assert(offsetof(SiteRunner::Context, entryEsp) == SITE_RUN_ENTRY_ESP, "site_runner.S");
static_assert(offsetof(SiteRunner::Context, entryImage) == SITE_RUN_ENTRY_IMAGE, "site_runner.S");
static_assert(offsetof(SiteRunner::Context, runnerEsp) == SITE_RUN_RUNNER_ESP, "site_runner.S");
static_assert(offsetof(SiteRunner::Context, frameIn) == SITE_RUN_FRAME_IN, "site_runner.S");
static_assert(offsetof(SiteRunner::Context, frameOut) == SITE_RUN_FRAME_OUT, "site_runner.S");

} // namespace standin

extern "C" {
// site_runner.S
int siteRunnerEnter(standin::SiteRunner::Context* context);
// These two are not called from C++; only their addresses are used, one as the target of the
// planted jump and one as the EIP after a fault.
void siteRunnerCapture();
void siteRunnerRecover();
// Shared with site_runner.S: the run in progress and the registers at its continuation.
standin::SiteRunner::Context* volatile siteRunActive = nullptr;
// One record serves every run, and a nested run overwrites it, so run copies it out straight after
// the return.
std::uint32_t siteRunCaptured[9];
}

namespace standin {
namespace {

// How far below the top of the thread's stack the host's stack lies by default, and how
// much room the host code below it needs at least.
constexpr std::uint32_t kHostStackDepth = 0x40000;
constexpr std::uint32_t kHostStackRoom = 0x20000;
// Distance kept from the runner's own frame when a run is started from deep in the stack.
constexpr std::uint32_t kRunnerMargin = 0x4000;

// Flags taken from the caller: the status flags and the direction flag; bit 1 is always set.
constexpr std::uint32_t kEntryFlags = kStatusFlags | kDirectionFlag;
constexpr std::uint32_t kReservedFlag = 0x002;

// Opcode E9 and a 32-bit displacement; also the number of bytes saved and put back.
constexpr std::uint32_t kJumpLength = 5;

host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Recursive, because host code may start another run on the thread that already holds it; a plain
// mutex would deadlock there.
std::recursive_mutex& runMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Codes not listed, a single step for one, are left to the other handlers.
bool isFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return true;
    default:
        return false;
    }
}

// A fault during a run on this thread ends the run: the thread goes on in
// siteRunnerRecover on the runner's stack.
LONG CALLBACK faultHandler(EXCEPTION_POINTERS* exception) {
    SiteRunner::Context* run = siteRunActive;
    // The handler sees exceptions of the whole process, and only the thread that is inside the run
    // may be moved to the runner's stack.
    if (!run || run->threadId != GetCurrentThreadId()) return EXCEPTION_CONTINUE_SEARCH;
    if (!isFault(exception->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* cpu = exception->ContextRecord;
    run->fault.code = exception->ExceptionRecord->ExceptionCode;
    run->fault.address = addressOf(exception->ExceptionRecord->ExceptionAddress);
    // Copied before ESP, EIP and the flags are changed below, so the caller sees the registers as
    // they were at the fault.
    HostState& state = run->fault.state;
    state.eax = cpu->Eax;
    state.ecx = cpu->Ecx;
    state.edx = cpu->Edx;
    state.ebx = cpu->Ebx;
    state.esp = cpu->Esp;
    state.ebp = cpu->Ebp;
    state.esi = cpu->Esi;
    state.edi = cpu->Edi;
    state.eflags = cpu->EFlags;
    // Continuing execution loads this changed context, so the thread resumes in siteRunnerRecover
    // instead of at the faulting instruction. The other general registers still hold the host's
    // values there.
    cpu->Esp = run->runnerEsp;
    cpu->Eip = addressOf(reinterpret_cast<const void*>(&siteRunnerRecover));
    cpu->EFlags &= ~(0x100u | kDirectionFlag); // no single step, direction up
    return EXCEPTION_CONTINUE_EXECUTION;
}

void installFaultHandler() {
    // The static makes the registration happen once per process. The argument 1 puts the handler
    // ahead of those registered before it.
    static const bool installed = AddVectoredExceptionHandler(1, faultHandler) != nullptr;
    (void)installed;
}

// The default entry ESP: a fixed depth below the top of this thread's stack, or, when the
// caller is already deeper than that (a nested run), just below the caller. 0: no room.
host::Address defaultEntryEsp() {
    // The stack is one reservation; its committed part reaches from the top down past here.
    MEMORY_BASIC_INFORMATION stack{};
    VirtualQuery(&stack, &stack, sizeof stack);
    const host::Address bottom = addressOf(stack.AllocationBase);
    // The region starts at the page holding this local and runs up to the stack's top, so the sum
    // does not depend on how deep the call is. That keeps the default ESP equal between runs.
    const host::Address top = addressOf(stack.BaseAddress) + static_cast<host::Address>(stack.RegionSize);
    const host::Address here = addressOf(&stack);
    host::Address esp = top - kHostStackDepth;
    // The host frame extends SITE_RUN_FRAME_ABOVE bytes above its ESP and must end below the
    // margin. With a top of 0x200000 the default is 0x1C0000; a caller at 0x1B0000 lowers it to
    // 0x1ABC00.
    const host::Address highest = here - kRunnerMargin - SITE_RUN_FRAME_ABOVE;
    if (esp > highest) esp = highest;
    esp &= ~0xFu;
    // The first comparison guards the unsigned subtraction, which would wrap to a huge value for
    // an ESP below the bottom.
    if (esp < bottom || esp - bottom < kHostStackRoom) return 0;
    return esp;
}

// Commits the stack pages from here down to lowest, in order, as the system grows a stack.
void touchStackDownTo(host::Address lowest) {
    volatile std::uint8_t marker = 0;
    // Windows extends a stack when its guard page is touched, and an access beyond that page
    // faults instead, so the step must not exceed one page.
    for (host::Address page = addressOf(const_cast<std::uint8_t*>(&marker)) & ~(kPageSize - 1);
         page >= lowest; page -= kPageSize) {
        (void)*reinterpret_cast<volatile std::uint8_t*>(page);
    }
}

// The temporary jump from the continuation address to siteRunnerCapture.
class CaptureJump {
public:
    explicit CaptureJump(host::Address continuation) : at_(continuation) {
        const void* source = reinterpret_cast<const void*>(continuation);
        MEMORY_BASIC_INFORMATION info{};
        // Tested before the copy, so an address without committed memory leaves planted() false
        // rather than faulting here.
        if (!VirtualQuery(source, &info, sizeof info) || info.State != MEM_COMMIT) return;
        std::memcpy(saved_, source, kJumpLength);
        const host::Address target = addressOf(reinterpret_cast<const void*>(&siteRunnerCapture));
        // Relative to the end of the jump, and unsigned wrap-around covers backward jumps: from
        // 0x57A167 to 0x401000 it is 0x401000 - 0x57A16C = 0xFFE86E94.
        const std::uint32_t displacement = target - (continuation + kJumpLength);
        std::uint8_t jump[kJumpLength] = {0xE9};
        std::memcpy(jump + 1, &displacement, 4);
        planted_ = writeHostMemory(continuation, jump, kJumpLength);
    }
    // Runs on every return from run, while the mutex is still held. A nested run with the same
    // continuation saved the outer run's jump and puts that back.
    ~CaptureJump() {
        if (planted_) writeHostMemory(at_, saved_, kJumpLength);
    }
    CaptureJump(const CaptureJump&) = delete;
    CaptureJump& operator=(const CaptureJump&) = delete;
    bool planted() const { return planted_; }

private:
    host::Address at_;
    std::uint8_t saved_[kJumpLength] = {};
    bool planted_ = false;
};

} // namespace

// ESP counts too, so runs made on different stacks compare unequal even if all else agrees.
bool operator==(const HostState& a, const HostState& b) {
    return a.eax == b.eax && a.ecx == b.ecx && a.edx == b.edx && a.ebx == b.ebx && a.esp == b.esp &&
           a.ebp == b.ebp && a.esi == b.esi && a.edi == b.edi && a.eflags == b.eflags;
}

std::string describe(const HostState& state) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "eax=%08X ecx=%08X edx=%08X ebx=%08X esp=%08X ebp=%08X esi=%08X edi=%08X eflags=%08X",
                  state.eax, state.ecx, state.edx, state.ebx, state.esp, state.ebp, state.esi,
                  state.edi, state.eflags);
    return text;
}

std::ostream& operator<<(std::ostream& out, const HostState& state) { return out << describe(state); }

// The braces zero the context, which is why stack values that were not set read as 0.
SiteRunner::SiteRunner() : context_(new Context{}) {}

SiteRunner::~SiteRunner() { delete context_; }

void SiteRunner::setStack(int offset, std::uint32_t value) {
    if (offset < 0 || offset >= kStackAbove || offset % 4 != 0) {
        std::fprintf(stderr, "standin: SiteRunner::setStack: offset %d outside 0..%d\n", offset,
                     kStackAbove - 4);
        std::abort();
    }
    // frameIn starts kStackBelow bytes under the entry ESP, so offset 0x24 lands at index (0x100 +
    // 0x24) / 4 = 73.
    context_->frameIn[(kStackBelow + offset) / 4] = value;
}

void SiteRunner::clearStack() { std::memset(context_->frameIn, 0, sizeof context_->frameIn); }

void SiteRunner::useStackPointer(host::Address esp) { chosenEsp_ = esp; }

std::uint32_t SiteRunner::stack(int offset) const {
    if (offset < -kStackBelow || offset >= kStackAbove || offset % 4 != 0) {
        std::fprintf(stderr, "standin: SiteRunner::stack: offset %d outside %d..%d\n", offset,
                     -kStackBelow, kStackAbove - 4);
        std::abort();
    }
    // Offsets count from the entry ESP even if the host code moved ESP. A value pushed first, at
    // offset -4, is at index 63.
    return context_->frameOut[(kStackBelow + offset) / 4];
}

bool SiteRunner::run(host::Address start, host::Address continuation, const HostState& entry) {
    prepareHostImage();
    std::lock_guard<std::recursive_mutex> lock(runMutex());
    installFaultHandler();
    // Results of an earlier run are cleared first, so a run that fails cannot show them.
    exit_ = HostState{};
    fault_ = Fault{};
    error_.clear();
    std::memset(context_->frameOut, 0, sizeof context_->frameOut);

    entryEsp_ = chosenEsp_ ? chosenEsp_ : defaultEntryEsp();
    if (entryEsp_ == 0) {
        error_ = "no room for the host's stack in this thread's stack";
        return false;
    }
    // The host starts far below the pages in use, where its first push could miss the guard page.
    // A chosen ESP is the caller's memory and is left alone.
    if (!chosenEsp_) touchStackDownTo(entryEsp_ - kHostStackRoom);

    CaptureJump capture(continuation);
    if (!capture.planted()) {
        char text[80];
        std::snprintf(text, sizeof text, "cannot plant the capture jump at 0x%X", continuation);
        error_ = text;
        return false;
    }

    Context& context = *context_;
    context.start = start;
    context.entryEsp = entryEsp_;
    // In popad order, whose ESP slot the instruction discards, hence the 0. Flags outside the mask
    // are dropped: 0x141 (trap, zero, carry) becomes 0x041, then 0x043 with the reserved bit.
    const std::uint32_t image[9] = {entry.edi, entry.esi, entry.ebp, 0, entry.ebx, entry.edx,
                                    entry.ecx, entry.eax, (entry.eflags & kEntryFlags) | kReservedFlag};
    std::memcpy(context.entryImage, image, sizeof image);
    context.threadId = GetCurrentThreadId();
    context.fault = Fault{};

    // A nested run must hand the pointer back, or a later fault in the outer host code would be
    // recorded in the wrong context.
    Context* const outer = siteRunActive;
    siteRunActive = &context;
    const int reached = siteRunnerEnter(&context);
    siteRunActive = outer;

    if (!reached) {
        fault_ = context.fault;
        char text[96];
        std::snprintf(text, sizeof text, "fault 0x%08lX at 0x%X", static_cast<unsigned long>(fault_.code),
                      fault_.address);
        error_ = text;
        return false;
    }
    exit_.edi = siteRunCaptured[0];
    exit_.esi = siteRunCaptured[1];
    exit_.ebp = siteRunCaptured[2];
    exit_.esp = siteRunCaptured[3];
    exit_.ebx = siteRunCaptured[4];
    exit_.edx = siteRunCaptured[5];
    exit_.ecx = siteRunCaptured[6];
    exit_.eax = siteRunCaptured[7];
    exit_.eflags = siteRunCaptured[8];
    return true;
}

HostState runHostCode(host::Address start, host::Address continuation, const HostState& entry) {
    SiteRunner runner;
    if (!runner.run(start, continuation, entry)) {
        std::fprintf(stderr, "standin: host code from 0x%X to 0x%X did not complete: %s\n", start,
                     continuation, runner.error().c_str());
        std::fflush(stderr);
        // Does not return, so callers can use the result unchecked; the process ends with code 3.
        std::exit(3);
    }
    return runner.exit();
}

} // namespace standin
