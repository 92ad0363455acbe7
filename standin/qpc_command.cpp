// qpc: the performance counter as the game reads it. Prints one tab-separated line: qpc,
// the counter frequency, a reading through the stand-in's own import table (where the
// plug-in may have redirected it) and a reading through the system's export right after.
// qpc-import: whether that import entry still holds the system's export ("system"), the
// stand-in's push stub ("stub", see counter_stub.h) or something else ("replaced"), and what
// it holds. qpc-stub: what the stub pushes ("system" or "replaced"), its address and whether
// it lies in the stand-in's image; "none" without a stub.
#include "command.h"
#include "counter_stub.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using CounterFunction = BOOL(WINAPI*)(LARGE_INTEGER*);

CounterFunction systemCounterExport() {
    return reinterpret_cast<CounterFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryPerformanceCounter")));
}

// The stand-in's import table entry of the counter, which every ordinary call goes through.
extern "C" CounterFunction importedCounterEntry asm("__imp__QueryPerformanceCounter@4");

// The stub in the stand-in's own code: push imm32 (the counter, set at run time); ret.
asm(".text\n"
    "    .p2align 4\n"
    "standin_counter_stub_in_image:\n"
    "    .byte 0x68\n"
    "    .long 0\n"
    "    ret\n");
extern "C" std::uint8_t counterStubInImage[] asm("standin_counter_stub_in_image");

constexpr std::uint8_t kPushImmediate = 0x68;
constexpr std::uint8_t kReturn = 0xC3;
constexpr std::size_t kStubLength = 6;

std::uint8_t* counterStub = nullptr;  // the stub the entry was pointed at, if any
bool counterStubLiesInImage = false;

std::uint32_t addressOf(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint32_t stubOperand() {
    std::uint32_t operand = 0;
    std::memcpy(&operand, counterStub + 1, sizeof operand);
    return operand;
}

// bytes at place, made writable for the copy and put back to their protection.
bool writeProtected(void* place, const void* bytes, std::size_t length) {
    DWORD previous = 0;
    if (!VirtualProtect(place, length, PAGE_EXECUTE_READWRITE, &previous)) return false;
    std::memcpy(place, bytes, length);
    DWORD ignored = 0;
    VirtualProtect(place, length, previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), place, length);
    return true;
}

int printCounter(const standin::Arguments&) {
    auto systemCounter = systemCounterExport();
    if (!systemCounter) {
        std::fprintf(stderr, "qpc: QueryPerformanceCounter is not exported\n");
        return 1;
    }
    LARGE_INTEGER frequency = {}, imported = {}, direct = {};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&imported);  // an ordinary call: through the import table
    systemCounter(&direct);
    std::printf("qpc\t%lld\t%lld\t%lld\n", static_cast<long long>(frequency.QuadPart),
                static_cast<long long>(imported.QuadPart), static_cast<long long>(direct.QuadPart));
    return 0;
}

int printCounterImport(const standin::Arguments&) {
    const CounterFunction held = importedCounterEntry;
    const void* heldAddress = reinterpret_cast<void*>(held);
    const char* what = held == systemCounterExport()          ? "system"
                       : counterStub && heldAddress == counterStub ? "stub"
                                                               : "replaced";
    std::printf("qpc-import\t%s\t%p\n", what, heldAddress);
    return 0;
}

int printCounterStub(const standin::Arguments&) {
    if (!counterStub) {
        std::printf("qpc-stub\tnone\n");
        return 0;
    }
    const bool system = stubOperand() == addressOf(reinterpret_cast<void*>(systemCounterExport()));
    std::printf("qpc-stub\t%s\t%p\t%s\t%02X %08X %02X\n", system ? "system" : "replaced",
                static_cast<void*>(counterStub), counterStubLiesInImage ? "in-image" : "outside-image",
                counterStub[0], static_cast<unsigned>(stubOperand()), counterStub[5]);
    return 0;
}

const standin::CommandRegistration registration(
    {"qpc", 0, printCounter,
     "qpc                       counter frequency, imported reading, direct reading"});
const standin::CommandRegistration importRegistration(
    {"qpc-import", 0, printCounterImport,
     "qpc-import                system, stub or replaced: what the counter's import entry holds"});
const standin::CommandRegistration stubRegistration(
    {"qpc-stub", 0, printCounterStub,
     "qpc-stub                  system or replaced: what the counter's push stub pushes"});

} // namespace

bool standin::routeCounterThroughStub(CounterStubPlace place) {
    const std::uint32_t counter = addressOf(reinterpret_cast<void*>(systemCounterExport()));
    std::uint8_t stub[kStubLength] = {kPushImmediate, 0, 0, 0, 0, kReturn};
    std::memcpy(stub + 1, &counter, sizeof counter);
    std::uint8_t* at = counterStubInImage;
    if (place == CounterStubPlace::OutsideImage) {
        // Memory of its own, as another module's code: never inside the stand-in's image.
        at = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ));
        if (!at) {
            std::fprintf(stderr, "standin: --counter-stub: no memory for the stub (error %lu)\n", GetLastError());
            return false;
        }
    }
    const CounterFunction entry = reinterpret_cast<CounterFunction>(reinterpret_cast<void*>(at));
    if (!writeProtected(at, stub, sizeof stub) ||
        !writeProtected(&importedCounterEntry, &entry, sizeof entry)) {
        std::fprintf(stderr, "standin: --counter-stub: cannot write the stub or the entry (error %lu)\n",
                     GetLastError());
        return false;
    }
    counterStub = at;
    counterStubLiesInImage = place == CounterStubPlace::InImage;
    return true;
}
