// A small 32-bit program that is not the game and reads the performance counter as a game
// does, through its import table: a front end, or a tool that loads the plug-in itself
// ("counter-reader.exe PLUGIN" loads it with LoadLibraryA first). It prints the stand-in's
// qpc line: qpc, the frequency, a reading through its import and one through the system's
// export right after, so that a clock that kelmora scaled shows.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc > 1 && !LoadLibraryA(argv[1])) {
        std::fprintf(stderr, "counter-reader: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    using CounterFunction = BOOL(WINAPI*)(LARGE_INTEGER*);
    const auto systemCounter = reinterpret_cast<CounterFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryPerformanceCounter")));
    if (!systemCounter) return 3;
    LARGE_INTEGER frequency = {}, imported = {}, direct = {};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&imported);  // through the import table
    systemCounter(&direct);
    std::printf("qpc\t%lld\t%lld\t%lld\n", static_cast<long long>(frequency.QuadPart),
                static_cast<long long>(imported.QuadPart), static_cast<long long>(direct.QuadPart));
    return 0;
}
