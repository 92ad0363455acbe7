// Commands for the benchmarks: each repeats one kind of work many times and prints one
// tab-separated line ending with the time per item in nanoseconds. The time is read from
// the system's counter export, never through the stand-in's import table, which the
// plug-in's SpeedAdjust may have redirected.
//
//   read-many N FIRST COUNT     reads entries FIRST .. FIRST+COUNT-1 of archive N through
//                               the host's sites, as "read" does, keeping nothing:
//                               "read-many<TAB>N<TAB>COUNT<TAB>BYTES<TAB>NS"
//   read-archive-file N FIRST COUNT
//                               the same entries straight from the game's archive file, past
//                               every site: "read-archive-file<TAB>N<TAB>COUNT<TAB>BYTES<TAB>NS"
//   read-files PREFIX SUFFIX FIRST COUNT
//                               reads the files PREFIX<i>SUFFIX for i = FIRST .. FIRST+COUNT-1
//                               (relative to the current directory or absolute) whole, each
//                               as the game reads an entry: an event, the file opened as the
//                               plug-in opens a replacement, one read, both closed:
//                               "read-files<TAB>COUNT<TAB>BYTES<TAB>NS"
//   load-plugin PATH            loads a plug-in with LoadLibraryA (run with --no-plugin);
//                               its DllMain runs inside: "load-plugin<TAB>NS"
//   memory                      the process's committed private bytes and working set:
//                               "memory<TAB>PRIVATE<TAB>WORKING_SET"
#include "archive_reader.h"
#include "command.h"

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using CounterFunction = BOOL(WINAPI*)(LARGE_INTEGER*);

class Stopwatch {
public:
    Stopwatch() {
        counter_ = reinterpret_cast<CounterFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryPerformanceCounter")));
        QueryPerformanceFrequency(&frequency_);
        counter_(&start_);
    }
    double nanosecondsPer(std::uint32_t items) const {
        LARGE_INTEGER now;
        counter_(&now);
        const double seconds = static_cast<double>(now.QuadPart - start_.QuadPart) /
                               static_cast<double>(frequency_.QuadPart);
        return seconds * 1e9 / (items ? items : 1);
    }

private:
    CounterFunction counter_;
    LARGE_INTEGER frequency_;
    LARGE_INTEGER start_;
};

bool parseCount(const char* command, const std::string& text, std::uint32_t* value) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number > 0x7FFFFFFFul) {
        std::fprintf(stderr, "%s: %s is not a number\n", command, text.c_str());
        return false;
    }
    *value = static_cast<std::uint32_t>(number);
    return true;
}

bool parseRange(const char* command, const std::string& first, const std::string& count,
                std::uint32_t* firstValue, std::uint32_t* countValue) {
    return parseCount(command, first, firstValue) && parseCount(command, count, countValue);
}

int readMany(const standin::Arguments& arguments) {
    std::uint32_t number = 0, first = 0, count = 0;
    if (!parseCount("read-many", arguments[0], &number) ||
        !parseRange("read-many", arguments[1], arguments[2], &first, &count))
        return 1;
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::uint64_t total = 0;
    const Stopwatch watch;
    for (std::uint32_t entry = first; entry - first < count; ++entry) {
        const standin::ReadOutcome outcome = standin::readArchiveEntry(number, entry, &bytes, &error);
        if (outcome != standin::ReadOutcome::complete) {
            std::fprintf(stderr, "read-many: entry %u: %s\n", entry, error.c_str());
            return 1;
        }
        total += bytes.size();
    }
    const double nanoseconds = watch.nanosecondsPer(count);
    std::printf("read-many\t%u\t%u\t%llu\t%.1f\n", number, count, static_cast<unsigned long long>(total),
                nanoseconds);
    return 0;
}

int readArchiveFile(const standin::Arguments& arguments) {
    std::uint32_t number = 0, first = 0, count = 0;
    if (!parseCount("read-archive-file", arguments[0], &number) ||
        !parseRange("read-archive-file", arguments[1], arguments[2], &first, &count))
        return 1;
    std::vector<std::uint8_t> bytes;
    std::uint64_t total = 0;
    const Stopwatch watch;
    for (std::uint32_t entry = first; entry - first < count; ++entry) {
        if (!standin::readArchiveFileEntry(number, entry, &bytes)) {
            std::fprintf(stderr, "read-archive-file: entry %u of archive %u cannot be read\n", entry, number);
            return 1;
        }
        total += bytes.size();
    }
    const double nanoseconds = watch.nanosecondsPer(count);
    std::printf("read-archive-file\t%u\t%u\t%llu\t%.1f\n", number, count,
                static_cast<unsigned long long>(total), nanoseconds);
    return 0;
}

// The files read as the game reads an entry of its own file (an event, one overlapped read
// at position 0), opened as the plug-in opens a replacement file.
int readFiles(const standin::Arguments& arguments) {
    std::uint32_t first = 0, count = 0;
    if (!parseRange("read-files", arguments[2], arguments[3], &first, &count)) return 1;
    std::vector<std::uint8_t> bytes;
    std::uint64_t total = 0;
    const Stopwatch watch;
    for (std::uint32_t i = first; i - first < count; ++i) {
        const std::string path = arguments[0] + std::to_string(i) + arguments[1];
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "read-files: cannot open %s (error %lu)\n", path.c_str(), GetLastError());
            return 1;
        }
        const DWORD size = GetFileSize(file, nullptr);
        bytes.assign(size, 0);
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        DWORD got = 0;
        BOOL done = size == 0 || ReadFile(file, bytes.data(), size, &got, &overlapped);
        if (!done && GetLastError() == ERROR_IO_PENDING) done = GetOverlappedResult(file, &overlapped, &got, TRUE);
        CloseHandle(file);
        CloseHandle(event);
        if (!done || got != size) {
            std::fprintf(stderr, "read-files: cannot read %s whole\n", path.c_str());
            return 1;
        }
        total += got;
    }
    const double nanoseconds = watch.nanosecondsPer(count);
    std::printf("read-files\t%u\t%llu\t%.1f\n", count, static_cast<unsigned long long>(total), nanoseconds);
    return 0;
}

int loadPlugin(const standin::Arguments& arguments) {
    const Stopwatch watch;
    HMODULE plugin = LoadLibraryA(arguments[0].c_str());
    const double nanoseconds = watch.nanosecondsPer(1);
    if (!plugin) {
        std::fprintf(stderr, "load-plugin: cannot load %s (error %lu)\n", arguments[0].c_str(), GetLastError());
        return 1;
    }
    std::printf("load-plugin\t%.0f\n", nanoseconds);
    return 0;
}

// Committed private memory, region by region: what the process holds, touched or not.
std::uint64_t committedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (std::uintptr_t address = 0;
         VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

int printMemory(const standin::Arguments&) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    using MemoryInfoFunction = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
    auto memoryInfo = reinterpret_cast<MemoryInfoFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    if (!memoryInfo || !memoryInfo(GetCurrentProcess(), &counters, sizeof counters)) counters.WorkingSetSize = 0;
    std::printf("memory\t%llu\t%llu\n", static_cast<unsigned long long>(committedPrivateBytes()),
                static_cast<unsigned long long>(counters.WorkingSetSize));
    return 0;
}

const standin::CommandRegistration readManyRegistration(
    {"read-many", 3, readMany, "read-many N FIRST COUNT   read COUNT entries of archive N through the sites, timed"});
const standin::CommandRegistration readArchiveFileRegistration(
    {"read-archive-file", 3, readArchiveFile,
     "read-archive-file N FIRST COUNT   the same entries straight from the archive file, timed"});
const standin::CommandRegistration readFilesRegistration(
    {"read-files", 4, readFiles, "read-files PREFIX SUFFIX FIRST COUNT   read the files PREFIX<i>SUFFIX whole, timed"});
const standin::CommandRegistration loadPluginRegistration(
    {"load-plugin", 1, loadPlugin, "load-plugin PATH          LoadLibraryA of a plug-in, timed"});
const standin::CommandRegistration memoryRegistration(
    {"memory", 0, printMemory, "memory                    committed private bytes and working set"});

} // namespace
