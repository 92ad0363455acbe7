// The archive read path with and without the plug-in, trace off. One game folder holds an
// archive of 20,000 entries of 1 to 8 KB; entries 10,000 to 19,999 are replaced by loose
// files holding the same bytes as the archive's entries.
//
// 1. The hooks' own cost: the handlers of one request called in-process in the order in
//    which the game passes their sites, plus the save/restore frame of the seven stubs that
//    call a handler. A replaced request also does the game's read through the handle the
//    read was redirected to, and stands beside the same loose file opened, read and closed
//    directly: the difference is the hooks' own cost.
// 2. The stand-in game reading 10,000 entries per kind, in processes with and without the
//    plug-in that alternate round by round; the no-plug-in process also reads the same
//    bytes straight from the archive and the loose files directly.
// Prints a Markdown section. Usage: bench_read_path [ROUNDS] [--in-process-only]
#include "bench_support.h"

#include "afs/afs_handle_map.h"
#include "afs/afs_patch_table.h"
#include "afs/afs_registry.h"
#include "afs/afs_stubs.h"
#include "core/path_buffer.h"
#include "patch/host.h"
#include "support/game_folder.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
void benchFrameOnlyStub(); // frame_only_stub.S
__attribute__((noinline)) void benchEmptyHandler(HostRegisters*) { asm volatile(""); }
}

namespace {

constexpr std::uint32_t kArchive = 3;
constexpr std::uint32_t kEntries = 20000;
constexpr std::uint32_t kPerKind = 10000;
constexpr std::uint32_t kFirstReplaced = 10000;
constexpr int kStubsWithHandlers = 7;
const char* const kLoosePrefix = "kelmora\\patches\\bench.afs\\entry_";

std::vector<std::uint32_t> entrySizes() {
    std::vector<std::uint32_t> sizes(kEntries);
    std::uint32_t state = 12345;
    for (std::uint32_t& size : sizes) {
        state = state * 1103515245u + 12345u;
        size = 1024 + (state >> 8) % 7169; // 1 KB to 8 KB
    }
    return sizes;
}

std::string configuration(bool log) {
    return std::string("<KELMORA><Configuration><Debug><Console>0</Console><Log>") + (log ? "1" : "0") +
           "</Log></Debug><Modules><Module name=\"AFSPatch\" enable=\"1\">"
           "<PatchFolder>patches</PatchFolder></Module></Modules></Configuration></KELMORA>";
}

void writeFixture(const GameFolder& game, const std::vector<std::uint32_t>& sizes) {
    game.writeFile("img/bench.afs", bench::archiveBytes(sizes, false));
    for (std::uint32_t i = kFirstReplaced; i < kEntries; ++i)
        game.writeFile(std::string(kLoosePrefix) + std::to_string(i) + ".bin",
                       std::string(sizes[i], bench::entryByte(i)));
    game.writeFile("kelmora/kelmora.xml", configuration(false));
}

std::uint32_t addressOf(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The game's read of one request's bytes: ReadFile at the record's position, as the host's
// read routine does it. Gives the bytes read.
std::uint32_t gameRead(HANDLE file, std::uint32_t position, std::vector<char>& buffer) {
    OVERLAPPED overlapped{};
    overlapped.Offset = position;
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &overlapped)) return 0;
    return got;
}

// The hooks of one request as the stubs call them, in the order of their sites, with the
// game's read between the read issue and the release when the read was redirected (only a
// replaced entry's is). Gives whether the read was redirected and arrived whole.
class HookedRequest {
public:
    explicit HookedRequest(HANDLE event) : event_(event) {
        readObject_[HOST_READ_OBJECT_ROUTINE / 4] = HOST_DIRECT_READ_ROUTINE;
        readObject_[HOST_READ_OBJECT_REQUEST / 4] = addressOf(request_);
    }

    bool run(std::uint32_t entry, std::uint32_t size, bool withRead) {
        HostRegisters registers{};
        descriptor_[HOST_DESCRIPTOR_ARCHIVE / 4] = kArchive;
        descriptor_[HOST_DESCRIPTOR_ENTRY / 4] = entry;
        registers.ecx = addressOf(descriptor_);
        registers.eax = size;
        afsRequestSize(&registers);
        registers = {};
        registers.ecx = kArchive;
        registers.eax = entry;
        afsNoteTraceCall(&registers);
        registers = {};
        registers.ebx = kArchive;
        registers.edi = entry;
        afsNoteTraceJump(&registers);
        registers = {};
        registers.ecx = size;
        afsEntrySize(&registers);
        registers = {};
        registers.eax = addressOf(event_);
        afsOpenOnEvent(&registers);
        request_[HOST_REQUEST_FILE / 4] = 0;
        request_[HOST_REQUEST_EVENT / 4] = addressOf(event_);
        registers = {};
        registers.esi = addressOf(readObject_);
        afsRedirectRead(&registers);
        const HANDLE file = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(request_[HOST_REQUEST_FILE / 4]));
        bool whole = file != nullptr;
        if (withRead && file) {
            buffer_.resize(size);
            whole = gameRead(file, request_[HOST_REQUEST_POSITION / 4], buffer_) == size;
        }
        registers = {};
        registers.eax = addressOf(event_);
        afsCloseOnEvent(&registers);
        return whole;
    }

private:
    HANDLE event_;
    std::uint32_t descriptor_[8] = {};
    std::uint32_t request_[8] = {};
    std::uint32_t readObject_[16] = {};
    std::vector<char> buffer_;
};

// A loose file opened, read whole and closed, as a game that read loose files itself would.
bool directRead(const std::string& path, std::uint32_t size, std::vector<char>& buffer) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    buffer.resize(size);
    const bool whole = gameRead(file, 0, buffer) == size;
    CloseHandle(file);
    return whole;
}

double framePerStub(int calls) {
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < calls; ++i) benchFrameOnlyStub();
    return bench::nanosecondsSince(start) / calls;
}

// The one system call the hooks add to a replaced request besides its open and close.
double filePositionQuery(const GameFolder& game, int calls) {
    HANDLE file = CreateFileA(game.pathOf(std::string(kLoosePrefix) + std::to_string(kFirstReplaced) + ".bin").c_str(),
                              GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < calls; ++i) SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    const double nanoseconds = bench::nanosecondsSince(start) / calls;
    CloseHandle(file);
    return nanoseconds;
}

// The guarded lookups a replaced request makes besides its system calls: the registry's
// answer at the request-size, entry-size and event sites (the last with the file's path),
// and the handle map's record, lookup and take.
double guardedLookups(std::uint32_t first, std::uint32_t count) {
    const HANDLE event = reinterpret_cast<HANDLE>(0x1234);
    const HANDLE file = reinterpret_cast<HANDLE>(0x5678);
    std::uint32_t found = 0;
    const bench::Clock::time_point start = bench::Clock::now();
    for (std::uint32_t entry = first; entry - first < count; ++entry) {
        std::uint32_t size = 0;
        PathBuffer path;
        found += afsRegistry.replacementFor(kArchive, static_cast<std::int32_t>(entry), &size, nullptr);
        found += afsRegistry.replacementFor(kArchive, static_cast<std::int32_t>(entry), &size, nullptr);
        found += afsRegistry.replacementFor(kArchive, static_cast<std::int32_t>(entry), &size, &path);
        afsHandleMap.record(event, file);
        found += afsHandleMap.lookup(event) == file;
        found += afsHandleMap.take(event) == file;
    }
    const double nanoseconds = bench::nanosecondsSince(start) / count;
    if (found != 5 * count) {
        std::fprintf(stderr, "bench_read_path: the lookups found %u of %u\n", found, 5 * count);
        std::exit(1);
    }
    return nanoseconds;
}

// The safety checks of a replaced request, alone: a replacement opened and closed with the
// sharing the plug-in uses (others may read and delete, not write) and with write sharing
// too (as before); and the being-written check, a failed opening of a file that another
// handle holds for writing followed by the probe that tells it from a lock.
struct SafetyCosts {
    double openWithoutWriteSharing = 0, openWithWriteSharing = 0, beingWrittenCheck = 0;
};

SafetyCosts safetyChecks(const GameFolder& game, int calls) {
    const std::string path = game.pathOf(std::string(kLoosePrefix) + std::to_string(kFirstReplaced) + ".bin");
    SafetyCosts costs;
    std::vector<double> without, with;
    for (int i = 0; i < calls; ++i) {
        for (int half = 0; half < 2; ++half) {
            const bool writeSharing = (i + half) % 2 == 1;
            const bench::Clock::time_point start = bench::Clock::now();
            HANDLE file = writeSharing
                              ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                              : static_cast<HANDLE>(openReplacementFile(path.c_str()));
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            (writeSharing ? with : without).push_back(bench::nanosecondsSince(start));
        }
    }
    costs.openWithoutWriteSharing = bench::median(without);
    costs.openWithWriteSharing = bench::median(with);
    // Held for writing as the C runtime's fopen "wb" holds a file.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<double> checks;
    int found = 0;
    for (int i = 0; i < calls; ++i) {
        const bench::Clock::time_point start = bench::Clock::now();
        HANDLE file = static_cast<HANDLE>(openReplacementFile(path.c_str()));
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
            found += replacementBeingWritten(path.c_str());
        else if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        checks.push_back(bench::nanosecondsSince(start));
    }
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    if (found != calls) {
        std::fprintf(stderr, "bench_read_path: the being-written check found %d of %d\n", found, calls);
        std::exit(1);
    }
    costs.beingWrittenCheck = bench::median(checks);
    return costs;
}

struct HookCosts {
    std::vector<double> notReplaced, replacedRead, directRead, frame, replacedOwn, filePosition, lookups;
};

HookCosts measureHooks(const GameFolder& game, const std::vector<std::uint32_t>& sizes, int rounds) {
    const PatchFolderList folders = {game.pathOf("kelmora/patches")};
    if (!afsRegistry.registerArchiveAt(static_cast<std::int32_t>(kArchive), "bench.afs",
                                       game.pathOf("img/bench.afs").c_str(), folders)) {
        std::fprintf(stderr, "bench_read_path: the archive's table cannot be built\n");
        std::exit(1);
    }
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HookedRequest hooked(event);
    std::vector<char> buffer;
    const std::uint32_t perRound = 1000;
    HookCosts costs;
    for (int round = -1; round < rounds; ++round) {
        const std::uint32_t offset = static_cast<std::uint32_t>(round + 1) * perRound % kPerKind;
        const double frame = framePerStub(200000);

        // Not replaced: handlers only; they make no system call.
        std::uint32_t failed = 0;
        bench::Clock::time_point start = bench::Clock::now();
        for (std::uint32_t entry = offset; entry < offset + perRound; ++entry)
            failed += hooked.run(entry, sizes[entry], false); // a redirected read is a failure here
        const double notReplaced = bench::nanosecondsSince(start) / perRound;

        // Replaced: each request beside the direct read of its file, in alternating order.
        // The second read of a file finds it warm, so the pairs' differences are taken
        // apart by order: the mean of the two orders' medians cancels that and stands
        // against the spikes of a shared machine.
        double replaced = 0, direct = 0;
        std::vector<double> pairDifferences[2];
        for (std::uint32_t i = 0; i < perRound; ++i) {
            const std::uint32_t entry = kFirstReplaced + offset + i;
            const std::string path = game.pathOf(kLoosePrefix + std::to_string(entry) + ".bin");
            double hookedTime = 0, directTime = 0;
            for (int half = 0; half < 2; ++half) {
                start = bench::Clock::now();
                if ((i + half) % 2 == 0) {
                    failed += !hooked.run(entry, sizes[entry], true);
                    hookedTime = bench::nanosecondsSince(start);
                } else {
                    failed += !directRead(path, sizes[entry], buffer);
                    directTime = bench::nanosecondsSince(start);
                }
            }
            replaced += hookedTime;
            direct += directTime;
            pairDifferences[i % 2].push_back(hookedTime - directTime);
        }
        if (failed != 0 || !afsHandleMap.empty()) {
            std::fprintf(stderr, "bench_read_path: %u requests were not handled as their kind\n", failed);
            std::exit(1);
        }
        if (round < 0) continue;
        costs.frame.push_back(frame);
        costs.notReplaced.push_back(notReplaced);
        costs.replacedRead.push_back(replaced / perRound);
        costs.directRead.push_back(direct / perRound);
        costs.replacedOwn.push_back((bench::median(pairDifferences[0]) + bench::median(pairDifferences[1])) / 2);
        costs.filePosition.push_back(filePositionQuery(game, 20000));
        costs.lookups.push_back(guardedLookups(kFirstReplaced + offset, perRound));
    }
    CloseHandle(event);
    return costs;
}

// A new replacement file written while the game runs, one after the other for entries that
// were not replaced, each then asked for by a request every millisecond until one gets it:
// the time from the file's writing to that request, in nanoseconds.
std::vector<double> changeLatencies(const GameFolder& game, const std::vector<std::uint32_t>& sizes, int changes) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HookedRequest hooked(event);
    std::vector<double> latencies;
    for (int change = 0; change < changes; ++change) {
        const std::uint32_t entry = static_cast<std::uint32_t>(change);
        game.writeFile("kelmora/patches/bench.afs/new_" + std::to_string(entry) + ".bin", std::string(sizes[entry], 'n'));
        const bench::Clock::time_point written = bench::Clock::now();
        while (!hooked.run(entry, sizes[entry], false)) {
            if (bench::nanosecondsSince(written) > 10e9) {
                std::fprintf(stderr, "bench_read_path: a new file was not seen within 10 s\n");
                std::exit(1);
            }
            Sleep(1);
        }
        latencies.push_back(bench::nanosecondsSince(written));
    }
    CloseHandle(event);
    return latencies;
}

// Per-round series of the stand-in runs, nanoseconds per request.
struct StandinSeries {
    std::vector<double> withNotReplaced, withReplaced, withoutNotReplaced, withoutReplacedBytes;
    std::vector<double> archiveFile, archiveFileReplaced, looseDirect, traceNotReplaced;
};

double timeOf(const GameFolder::Run& run, const std::string& tag, std::size_t index = 0) {
    const auto lines = bench::taggedLines(run.output, tag);
    if (run.exitCode != 0 || lines.size() <= index) {
        std::fprintf(stderr, "bench_read_path: the stand-in failed (%d): %s\n%s\n", run.exitCode,
                     run.errors.c_str(), run.output.c_str());
        std::exit(1);
    }
    return std::atof(lines[index].back().c_str());
}

StandinSeries measureStandin(const GameFolder& game, int rounds) {
    const std::string load = "load-archive 3 img\\bench.afs ";
    const std::string notReplaced = "read-many 3 0 " + std::to_string(kPerKind) + " ";
    const std::string replaced = "read-many 3 " + std::to_string(kFirstReplaced) + " " + std::to_string(kPerKind) + " ";
    const std::string range = std::to_string(kFirstReplaced) + " " + std::to_string(kPerKind);
    const std::string without = "--no-plugin " + load + notReplaced + replaced + "read-archive-file 3 0 " +
                                std::to_string(kPerKind) + " read-archive-file 3 " + range + " read-files " +
                                kLoosePrefix + " .bin " + range;
    const std::string with = load + notReplaced + replaced;
    const unsigned timeout = 30 * 60 * 1000;
    StandinSeries series;
    for (int round = -1; round < rounds; ++round) {
        GameFolder::Run plugin, plain, traced;
        for (int half = 0; half < 2; ++half) {
            if ((round + half) % 2 == 0)
                plugin = game.run(with, {}, timeout);
            else
                plain = game.run(without, {}, timeout);
        }
        game.writeFile("kelmora/kelmora.xml", configuration(true));
        traced = game.run(load + notReplaced, {}, timeout);
        game.writeFile("kelmora/kelmora.xml", configuration(false));
        if (round < 0) continue;
        series.withNotReplaced.push_back(timeOf(plugin, "read-many", 0));
        series.withReplaced.push_back(timeOf(plugin, "read-many", 1));
        series.withoutNotReplaced.push_back(timeOf(plain, "read-many", 0));
        series.withoutReplacedBytes.push_back(timeOf(plain, "read-many", 1));
        series.archiveFile.push_back(timeOf(plain, "read-archive-file", 0));
        series.archiveFileReplaced.push_back(timeOf(plain, "read-archive-file", 1));
        series.looseDirect.push_back(timeOf(plain, "read-files"));
        series.traceNotReplaced.push_back(timeOf(traced, "read-many", 0));
    }
    return series;
}

std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> result;
    for (std::size_t i = 0; i < a.size(); ++i) result.push_back(a[i] - b[i]);
    return result;
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> result;
    for (std::size_t i = 0; i < a.size(); ++i) result.push_back(a[i] / b[i]);
    return result;
}

std::string timeRange(const std::vector<double>& values) {
    return bench::formatTime(bench::median(values)) + " (" + bench::formatTime(bench::smallest(values)) +
           " .. " + bench::formatTime(bench::largest(values)) + ")";
}

void printRow(const char* what, const std::vector<double>& with, const std::vector<double>& baseline,
              const char* baseName) {
    std::printf("| %s | %s | %s: %s | %s | %s |\n", what, bench::formatTime(bench::median(with)).c_str(),
                baseName, bench::formatTime(bench::median(baseline)).c_str(),
                timeRange(differences(with, baseline)).c_str(), bench::formatRatioRange(ratios(with, baseline)).c_str());
}

// A time as formatTime writes it ("216 ns", "5.61 us", "1.20 ms"), in nanoseconds; 0 if
// the text holds none.
double parsedTime(const std::string& text) {
    double value = 0;
    char unit[3] = {};
    if (std::sscanf(text.c_str(), " %lf %2s", &value, unit) != 2) return 0;
    const std::string u = unit;
    return u == "ns" ? value : u == "us" ? value * 1e3 : u == "ms" ? value * 1e6 : u == "s" ? value * 1e9 : 0;
}

// The hooks' own cost per request that another build's copy of this program prints (its
// in-process part only), read from its table: not replaced, replaced.
struct OwnCosts {
    double notReplaced = 0, replaced = 0;
};

// The same of this build: the handlers' medians plus the frames of the stubs that call them.
OwnCosts ownCostsOf(const HookCosts& hooks) {
    const double frame = bench::median(hooks.frame);
    OwnCosts costs;
    costs.notReplaced = bench::median(hooks.notReplaced) + kStubsWithHandlers * frame;
    costs.replaced = bench::median(hooks.replacedOwn) + kStubsWithHandlers * frame;
    return costs;
}

OwnCosts ownCostsPrinted(const std::string& output) {
    OwnCosts costs;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, '|');) cells.push_back(cell);
        if (cells.size() < 5) continue;
        if (cells[1] == " not replaced ") costs.notReplaced = parsedTime(cells[4]);
        if (cells[1] == " replaced ") costs.replaced = parsedTime(cells[4]);
    }
    return costs;
}

// The reference build's program (KELMORA_BENCH_REFERENCE, a Windows path) and this one
// measured in turns, three times: the reference in its own process, then this build here.
struct SideBySide {
    std::vector<double> referenceNotReplaced, referenceReplaced, notReplaced, replaced;
};

bool measureSideBySide(const GameFolder& game, const std::vector<std::uint32_t>& sizes, const char* reference,
                       SideBySide* result) {
    if (!CopyFileA(reference, game.pathOf("reference_bench.exe").c_str(), FALSE)) return false;
    for (int turn = 0; turn < 3; ++turn) {
        // Named for this program only: an earlier build's program that compares side by side
        // itself would run its own reference again and again.
        const GameFolder::Run run = game.runProgram("reference_bench.exe", "1 --in-process-only",
                                                    {{"KELMORA_BENCH_REFERENCE", ""}}, 30 * 60 * 1000);
        const OwnCosts printed = ownCostsPrinted(run.output);
        if (run.exitCode != 0 || printed.notReplaced <= 0 || printed.replaced <= 0) return false;
        result->referenceNotReplaced.push_back(printed.notReplaced);
        result->referenceReplaced.push_back(printed.replaced);
        const OwnCosts own = ownCostsOf(measureHooks(game, sizes, 3));
        result->notReplaced.push_back(own.notReplaced);
        result->replaced.push_back(own.replaced);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    GameFolder game("bench-read-path");
    const std::vector<std::uint32_t> sizes = entrySizes();
    writeFixture(game, sizes);

    const bool inProcessOnly = argc > 2 && std::strcmp(argv[2], "--in-process-only") == 0;
    const HookCosts hooks = measureHooks(game, sizes, 2 * rounds + 1);
    // Before the change latencies, which leave files that replace entries not replaced here.
    const char* named = std::getenv("KELMORA_BENCH_REFERENCE");
    const char* reference = named && named[0] ? named : nullptr;
    SideBySide side;
    const bool sideBySide = reference && measureSideBySide(game, sizes, reference, &side);
    const SafetyCosts safety = safetyChecks(game, 2000);
    const int kChanges = 50;
    const std::vector<double> latencies = changeLatencies(game, sizes, kChanges);
    const StandinSeries s = inProcessOnly ? StandinSeries{} : measureStandin(game, rounds);

    const double frame = bench::median(hooks.frame);
    const OwnCosts own = ownCostsOf(hooks);
    const double ownNotReplaced = own.notReplaced;
    const double ownReplaced = own.replaced;
    const double bareRead = inProcessOnly ? 1e9 : bench::median(s.archiveFile);
    const double directRead = bench::median(hooks.directRead);
    const double shareNotReplaced = ownNotReplaced / bareRead;
    const double shareReplaced = ownReplaced / directRead;

    std::printf("## Read path under Wine\n\n");
    std::printf("An archive of %u entries of 1 to 8 KB; entries %u to %u are replaced by loose files with\n"
                "the same bytes. AFSPatch on; Console and Log off (trace off) unless a row says otherwise.\n\n",
                kEntries, kFirstReplaced, kEntries - 1);

    std::printf("### The hooks' own cost per request\n\n");
    std::printf("In-process, %d rounds of 1,000 requests: the seven handlers of one request called in the\n"
                "order of their sites, plus the save/restore frame of the seven stubs that call them (%s\n"
                "each, measured with an empty handler; the two stubs without a handler are a few moves).\n"
                "A replaced request also does the game's read through the handle the read was redirected\n"
                "to; beside each, in alternating order, its loose file is opened, read and closed directly:\n"
                "the hooks' own cost is the mean of the two orders' medians of these pairs' differences\n"
                "(the second read of a file finds it warm). Medians of the rounds, range in brackets.\n"
                "Of the replaced request's own cost, the file position query that the read issue makes\n"
                "(`SetFilePointer`, current position; two native calls under Wine) takes %s on an open\n"
                "handle, and the registry's three answers and the handle map's record, lookup and take,\n"
                "each under its lock, take %s together (measured alone, warm: in a request they run\n"
                "between system calls, with colder caches).\n\n",
                2 * rounds + 1, bench::formatTime(frame).c_str(),
                bench::formatTime(bench::median(hooks.filePosition)).c_str(),
                bench::formatTime(bench::median(hooks.lookups)).c_str());
    std::printf("| request | hooked request | the same read done directly | hooks' own cost | share |\n"
                "|---|---:|---:|---:|---:|\n");
    std::printf("| not replaced | handlers %s | - | %s | %.2f%% of the bare read (%s) |\n",
                timeRange(hooks.notReplaced).c_str(), bench::formatTime(ownNotReplaced).c_str(),
                100 * shareNotReplaced, bench::formatTime(bareRead).c_str());
    std::printf("| replaced | handlers, read %s | open, read, close %s | %s (per round %s) | %.2f%% of the direct read |\n\n",
                timeRange(hooks.replacedRead).c_str(), timeRange(hooks.directRead).c_str(),
                bench::formatTime(ownReplaced).c_str(), timeRange(hooks.replacedOwn).c_str(),
                100 * shareReplaced);

    std::printf("The change check is included: each noted request looks at the clock, and every 250 ms at\n"
                "the patch folders' change notifications. So are the safety checks of a replaced request:\n"
                "its file is opened without write sharing (measured alone, open and close: %s, against %s\n"
                "with write sharing as before), and a file another program holds for writing costs a\n"
                "failed opening and a probe opening (%s, only while a file is being written).\n\n",
                bench::formatTime(safety.openWithoutWriteSharing).c_str(),
                bench::formatTime(safety.openWithWriteSharing).c_str(),
                bench::formatTime(safety.beingWrittenCheck).c_str());
    // The same figures of an earlier build, when bench.sh names that build's program.
    if (sideBySide) {
        const char* referenceName = std::getenv("KELMORA_BENCH_REFERENCE_NAME");
        const double notReplacedRatio = bench::median(side.notReplaced) / bench::median(side.referenceNotReplaced);
        const double replacedRatio = bench::median(side.replaced) / bench::median(side.referenceReplaced);
        std::printf("Side by side with the earlier build (%s): three turns, each that build's program in its\n"
                    "own process (3 rounds of 1,000 requests), then 3 rounds here. Medians of the turns.\n\n"
                    "| request | before | now | now / before |\n|---|---:|---:|---:|\n"
                    "| not replaced | %s | %s | %.3fx |\n| replaced | %s | %s | %.3fx |\n\n",
                    referenceName ? referenceName : reference,
                    bench::formatTime(bench::median(side.referenceNotReplaced)).c_str(),
                    bench::formatTime(bench::median(side.notReplaced)).c_str(), notReplacedRatio,
                    bench::formatTime(bench::median(side.referenceReplaced)).c_str(),
                    bench::formatTime(bench::median(side.replaced)).c_str(), replacedRatio);
        std::printf("Goal: the hooks' own cost per request, change and safety checks included, no more than 1.1x "
                    "of the earlier build: %s (%.3fx not replaced, %.3fx replaced).\n\n",
                    notReplacedRatio <= 1.1 && replacedRatio <= 1.1 ? "met" : "missed", notReplacedRatio,
                    replacedRatio);
    } else {
        std::printf("Goal: the hooks' own cost per request no more than 1.1x of the earlier build: not measured "
                    "(%s).\n\n",
                    reference ? "that build's program did not run" : "no KELMORA_BENCH_REFERENCE named");
    }

    std::printf("### From a change on disk to the first request that sees it\n\n"
                "%d new replacement files written one after the other into the archive's folder (%u files)\n"
                "while a request for the entry is made every millisecond: the time from the writing to the\n"
                "first request that gets the file. It is the system's notification, the wait for the next\n"
                "look at it (every 250 ms at most) and the listing of the archive's folders again.\n\n",
                kChanges, kPerKind);
    std::printf("| changes | median | max | min |\n|---:|---:|---:|---:|\n| %d | %s | %s | %s |\n\n", kChanges,
                bench::formatTime(bench::median(latencies)).c_str(), bench::formatTime(bench::largest(latencies)).c_str(),
                bench::formatTime(bench::smallest(latencies)).c_str());
    std::printf("Result: a change on disk reaches the game's next request in %s (median), %s at most, over %d changes.\n\n",
                bench::formatTime(bench::median(latencies)).c_str(), bench::formatTime(bench::largest(latencies)).c_str(),
                kChanges);

    if (inProcessOnly) return 0;
    std::printf("### The stand-in game, %u requests per kind\n\n", kPerKind);
    std::printf("%d rounds; in each, one stand-in process with the plug-in and one without, alternating in\n"
                "order, then one with the plug-in and Log on. Times per request are medians; overheads and\n"
                "ratios are taken per round (median, range in brackets).\n\n",
                rounds);
    std::printf("| requests | with the plug-in | baseline | overhead per request | ratio |\n|---|---:|---:|---:|---:|\n");
    // The game's own path on the same bytes, its read of them from the archive swapped for
    // the loose file read directly: what a game that read the loose files itself would pay.
    std::vector<double> swapped;
    for (std::size_t i = 0; i < s.withReplaced.size(); ++i)
        swapped.push_back(s.withoutReplacedBytes[i] - s.archiveFileReplaced[i] + s.looseDirect[i]);
    printRow("not replaced", s.withNotReplaced, s.withoutNotReplaced, "no plug-in");
    printRow("replaced", s.withReplaced, swapped,
             "no plug-in, the same bytes, the archive read swapped for the loose file read directly");
    printRow("replaced", s.withReplaced, s.looseDirect, "the loose files read directly");
    printRow("not replaced, Log on (trace)", s.traceNotReplaced, s.withoutNotReplaced, "no plug-in");
    std::printf("\nWithout the plug-in the stand-in's request takes %s, of which the bare read of the entry\n"
                "(an event, one read, both closed) is %s; the rest is the stand-in's way of passing each host\n"
                "site (a temporary code patch per pass), which the game does not pay. A loose file read\n"
                "directly (an event, open, one read, both closed) takes %s. The row against the loose files\n"
                "read directly counts the stand-in's path as overhead; the row above it compares like with\n"
                "like, but as a sum of four noisy figures it is far less exact than the in-process pairs.\n\n",
                bench::formatTime(bench::median(s.withoutNotReplaced)).c_str(), bench::formatTime(bareRead).c_str(),
                bench::formatTime(bench::median(s.looseDirect)).c_str());

    const bool met = ownNotReplaced < 2000 && shareNotReplaced < 0.05 && ownReplaced < 2000 && shareReplaced < 0.05;
    std::printf("Goal: overhead per request under 2 us and under 5%% of the request, trace off: %s. Hooks' "
                "own cost %s (%.2f%%) for an entry not replaced, %s (%.2f%%) for a replaced one.\n\n",
                met ? "met" : "missed", bench::formatTime(ownNotReplaced).c_str(), 100 * shareNotReplaced,
                bench::formatTime(ownReplaced).c_str(), 100 * shareReplaced);
    return 0;
}
