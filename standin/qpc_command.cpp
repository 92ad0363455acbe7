// qpc: the performance counter as the game reads it. Prints one tab-separated line: qpc,
// the counter frequency, a reading through the stand-in's own import table (where the
// plug-in may have redirected it) and a reading through the system's export right after.
// qpc-import: whether that import entry still holds the system's export ("system") or
// something else ("replaced"), and what it holds.
#include "command.h"

#include <windows.h>

#include <cstdio>

namespace {

using CounterFunction = BOOL(WINAPI*)(LARGE_INTEGER*);

CounterFunction systemCounterExport() {
    return reinterpret_cast<CounterFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryPerformanceCounter")));
}

// The stand-in's import table entry of the counter, which every ordinary call goes through.
extern "C" CounterFunction importedCounterEntry asm("__imp__QueryPerformanceCounter@4");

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
    std::printf("qpc-import\t%s\t%p\n", held == systemCounterExport() ? "system" : "replaced",
                reinterpret_cast<void*>(held));
    return 0;
}

const standin::CommandRegistration registration(
    {"qpc", 0, printCounter,
     "qpc                       counter frequency, imported reading, direct reading"});
const standin::CommandRegistration importRegistration(
    {"qpc-import", 0, printCounterImport,
     "qpc-import                system or replaced: what the counter's import entry holds"});

} // namespace
