// The ten archive hook sites, run with the site runner in this process: each site once as
// the game's own code and once patched by installAfsHooks, from the same registers, flags,
// stack pointer and memory. The two runs must end alike except for what the hooks are
// there to change.
#include "afs/afs_handle_map.h"
#include "afs/afs_hooks.h"
#include "afs/afs_registry.h"
#include "afs/afs_request.h"
#include "afs/afs_stubs.h"

#include "afs_test_support.h"
#include "core/debug_log.h"
#include "host_image.h"
#include "patch/host.h"
#include "site_runner.h"
#include "support/game_folder.h"
#include "support/register_state.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using afstest::LogCapture;
using afstest::makeArchive;
using afstest::patternBytes;
using standin::HostState;
using standin::SiteRunner;

namespace {

// What the test routines behind EAX (read issue) and EBX (release) were called with.
struct ReadRoutineCall {
    std::uint32_t record;
    std::uint32_t file;
    std::uint32_t position;
    // The second position field of the record. The hook must rewrite it together with the first,
    // so both are kept for comparison.
    std::uint32_t positionCopy;
};
// Entries are appended in call order. In a test that runs the site as the game's code and then
// patched, index 0 is the unpatched call and index 1 the patched one.
std::vector<ReadRoutineCall> readRoutineCalls;
// The release routine's view when it is called: the event, what the handle map still
// records for it, and whether the watched file (one that goes with its last handle) is there.
struct ReleaseRoutineCall {
    std::uint32_t event;
    // Null when the handle map no longer has an entry for the event at the moment of the call.
    HANDLE recordedFile;
    bool watchedFileThere;
};
std::vector<ReleaseRoutineCall> releaseRoutineCalls;
// While this is empty, recordReleaseRoutineCall reports watchedFileThere as false without looking
// at the disk.
std::string releaseWatchedFile;
bool readRoutineReads = false; // read 10 bytes through the record's file at its position
// A value the test can recognise in EAX: it shows there after the unpatched read site, while the
// patched site has to put the entry value of EAX back.
constexpr std::uint32_t kReadRoutineResult = 0x600DF00D;
constexpr std::uint32_t kReadChunk = 10;

} // namespace

extern "C" {
// The tests put the addresses of these two routines in EAX and EBX, the registers through which
// the read issue and release sites make their calls.
void testReadRoutine();
void testReleaseRoutine();

// Copies the record's fields while the call is under way, so a test sees what the routine was
// given and not what the record holds after the site has ended.
std::uint32_t recordReadRoutineCall(std::uint32_t record) {
    auto field = [record](std::uint32_t offset) {
        return *reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(record + offset));
    };
    readRoutineCalls.push_back({record, field(HOST_REQUEST_FILE), field(HOST_REQUEST_POSITION),
                                field(HOST_REQUEST_POSITION_COPY)});
    if (readRoutineReads) {
        char bytes[kReadChunk];
        // With an OVERLAPPED on a handle opened for synchronous use, ReadFile starts at the given
        // offset and leaves the file pointer behind the last byte read. The continuation test
        // relies on that: a 10-byte read at 0 leaves the pointer at 10, which the hook then finds
        // for the next read.
        OVERLAPPED at{};
        at.Offset = field(HOST_REQUEST_POSITION);
        DWORD got = 0;
        ReadFile(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(field(HOST_REQUEST_FILE))), bytes,
                 kReadChunk, &got, &at);
    }
    return kReadRoutineResult;
}

// Looks at the handle map and the disk from inside the release call. A check after the site has
// ended could not tell whether the file was closed before or after the game's release.
void recordReleaseRoutineCall(std::uint32_t event) {
    const HANDLE recorded = afsHandleMap.lookup(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(event)));
    const bool there = !releaseWatchedFile.empty() &&
                       GetFileAttributesA(releaseWatchedFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    releaseRoutineCalls.push_back({event, recorded, there});
}
}

namespace {

// Host addresses are 32 bits wide, so a pointer goes through uintptr_t and is narrowed. HANDLE
// values take the same way into registers and records, and handleOf turns them back.
host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}
HANDLE handleOf(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

constexpr std::uint32_t kArchive = 3;
// Signed, unlike kArchive, because a noted request uses -1 for "no entry". The 12 must match the
// number in crowd_12.bin.
constexpr std::int32_t kReplacedEntry = 12;
constexpr std::int32_t kPlainEntry = 11;
// Differs from kReplacementSize, so a size that comes out of a site tells whether it came from the
// archive or from the replacement.
constexpr std::uint32_t kEntrySize = 600;       // every entry of the archive
constexpr std::uint32_t kReplacementSize = 900; // crowd_12.bin

// Registers with a distinct value each, and the flags given.
HostState entryState(std::uint32_t flags) { return testregisters::distinctRegisters(flags); }

// Status flags cleared, all set, and (for sites that call nothing of the host's) the
// direction flag as well.
const std::uint32_t kFlagSets[] = {0, standin::kStatusFlags};
const std::uint32_t kJumpSiteFlagSets[] = {0, standin::kStatusFlags,
                                           standin::kStatusFlags | standin::kDirectionFlag};

// Archive 3 (sample.afs, 20 entries of 600 bytes) filed in the plug-in's registry, with
// entry 12 replaced by crowd_12.bin of 900 bytes.
class AfsSites : public ::testing::Test {
protected:
    // Both files are on disk before SetUp files the archive. GoogleTest builds a new fixture for
    // each test, so a test may delete or cut the replacement without changing what the next one
    // finds.
    AfsSites() : game_("sites") {
        game_.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(20, std::string(kEntrySize, 'a'))));
        game_.writeFile("patches/sample.afs/crowd_12.bin", patternBytes(kReplacementSize, 12));
        folders_ = {game_.pathOf("patches")};
    }
    // The host image, the current request, the registry and the recorded calls are shared by the
    // whole process, so they are put back here before each test. Registration is last and is an
    // ASSERT, since the sites' expected results depend on archive 3 being filed.
    void SetUp() override {
        standin::resetHostImage();
        resetAfsCurrentRequest();
        readRoutineCalls.clear();
        releaseRoutineCalls.clear();
        releaseWatchedFile.clear();
        readRoutineReads = false;
        ASSERT_TRUE(afsRegistry.registerArchiveAt(kArchive, "sample.afs", game_.pathOf("img/sample.afs").c_str(),
                                                  folders_));
    }
    void TearDown() override { standin::resetHostImage(); }

    // The hooks keep the address of folders_ and not a copy of the list, so the fixture has to be
    // alive for as long as a patched site may run.
    void install() { installAfsHooks(&folders_); }

    // Runs the code from start until it reaches continuation and returns the registers at that
    // point. Pass a runner when the stack has to be prepared or looked at, or when two runs must
    // share a stack pointer; otherwise a fresh one is used. A failed run is reported with EXPECT,
    // because ASSERT cannot be used in a function that returns a value, so the caller still goes
    // on with the exit state.
    HostState run(host::Address start, host::Address continuation, const HostState& entry,
                  SiteRunner* runner = nullptr) {
        SiteRunner local;
        SiteRunner& use = runner ? *runner : local;
        EXPECT_TRUE(use.run(start, continuation, entry)) << use.error();
        return use.exit();
    }

    // Puts a request directly in the shared state, without running a trace or size site first. The
    // request and entry sizes noted earlier stay as they were.
    void noteRequest(std::int32_t archive, std::int32_t entry) {
        afsCurrentRequest.archive = archive;
        afsCurrentRequest.entry = entry;
    }

    std::string replacementPath() const { return game_.pathOf("patches/sample.afs/crowd_12.bin"); }

    GameFolder game_;
    PatchFolderList folders_;
};

// --- HOST_READ_ISSUE_SITE: read issue ----------------------------------------------------

struct ReadObjectMemory {
    // 0x40 bytes as 16 words, zeroed, so a field the test does not set reads as 0.
    std::uint32_t words[0x40 / 4] = {};
    // Takes a byte offset, as the HOST_ constants give it, and turns it into a word index: offset
    // 8 is words[2]. The offset must be a multiple of 4 and below the size of the block, as
    // nothing checks it.
    std::uint32_t& at(std::uint32_t offset) { return words[offset / 4]; }
};
struct RecordMemory {
    std::uint32_t words[0x20 / 4] = {};
    std::uint32_t& at(std::uint32_t offset) { return words[offset / 4]; }
};

class ReadIssue : public AfsSites {
protected:
    // Builds the object and record the site walks through: ESI leads to object_, its request field
    // to record_, and the record's event field is what the hook looks up in the handle map. The
    // addresses are those of the members, so the fixture must not be moved or copied.
    ReadIssue() {
        event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        object_.at(HOST_READ_OBJECT_CLEARED) = 1;
        // This routine field, not the routine in EAX, tells the hook that the read is of the kind
        // it may redirect.
        object_.at(HOST_READ_OBJECT_ROUTINE) = HOST_DIRECT_READ_ROUTINE;
        object_.at(HOST_READ_OBJECT_REQUEST) = addressOf(&record_);
        // The test routine only notes this value unless readRoutineReads is set, so it need not be
        // an open handle. It has to differ from any file a test records, or a redirection would
        // not show.
        record_.at(HOST_REQUEST_FILE) = 0x0F11E000;
        record_.at(HOST_REQUEST_POSITION) = 0x4000;
        record_.at(HOST_REQUEST_EVENT) = addressOf(event_);
        record_.at(HOST_REQUEST_POSITION_COPY) = 0x4000;
    }
    // A test that records a file for event_ removes the entry itself before this runs. The map
    // outlives the fixture, and Windows may give the same handle value to a later event.
    ~ReadIssue() override { CloseHandle(event_); }

    // The site expects the read object in ESI and the routine to call in EAX; the other registers
    // keep their distinct values so that a change to one of them shows.
    HostState entry(std::uint32_t flags) {
        HostState state = entryState(flags);
        state.esi = addressOf(&object_);
        state.eax = addressOf(reinterpret_cast<const void*>(&testReadRoutine));
        return state;
    }
    HostState runSite(const HostState& state) {
        // Set before each run, because the site clears it and a second run would otherwise find 0
        // already there and prove nothing.
        object_.at(HOST_READ_OBJECT_CLEARED) = 1;
        return run(HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, state);
    }

    HANDLE event_;
    ReadObjectMemory object_;
    RecordMemory record_;
};

TEST_F(ReadIssue, LeavesEveryRegisterAndFlagAsAtTheSite) {
    for (std::uint32_t flags : kFlagSets) {
        const HostState state = entry(flags);
        // The record is copied before either run: with no file recorded for the event, neither the
        // game's code nor the hook may change a byte of it.
        const RecordMemory before = record_;
        const HostState unpatched = runSite(state);
        // The game's code: ECX loaded, the routine's result and registers, add's flags.
        EXPECT_EQ(unpatched.eax, kReadRoutineResult);
        // The value the test routine leaves in ECX. The patched run must not let it through.
        EXPECT_EQ(unpatched.ecx, 0xC3C3C3C3u);
        EXPECT_EQ(object_.at(HOST_READ_OBJECT_CLEARED), 0u);

        install();
        const HostState patched = runSite(state);
        // Starts from the unpatched result and replaces what the hook preserves: EAX, ECX and EDX
        // come back as they were at entry, and each other register must match the game's code.
        HostState expected = unpatched;
        expected.eax = state.eax;
        expected.ecx = state.ecx;
        expected.edx = state.edx;
        // Takes the status flags from the entry state and the remaining bits from the unpatched
        // run. With flags 0, a status flag set by the game's add must be clear again after the
        // patched run; with all of them set, all must still be set.
        expected.eflags = (unpatched.eflags & ~standin::kStatusFlags) | (flags & standin::kStatusFlags);
        EXPECT_EQ(patched, expected) << "flags " << flags;
        EXPECT_EQ(object_.at(HOST_READ_OBJECT_CLEARED), 0u);
        EXPECT_EQ(std::memcmp(&record_, &before, sizeof before), 0) << "no file: record untouched";
        // One call from the unpatched run and one from the patched run: the hook must still call
        // the routine, and exactly once.
        ASSERT_EQ(readRoutineCalls.size(), 2u);
        EXPECT_EQ(readRoutineCalls[1].record, addressOf(&record_));
        EXPECT_EQ(readRoutineCalls[1].file, 0x0F11E000u);
        EXPECT_EQ(readRoutineCalls[1].position, 0x4000u);
        readRoutineCalls.clear();
        // Puts the game's own code back, so the first run for the next flag set is unpatched
        // again.
        standin::resetHostImage();
    }
}

TEST_F(ReadIssue, PointsTheRequestAtTheRecordedFileAndItsPosition) {
    game_.writeFile("replacement.bin", patternBytes(100, 1));
    HANDLE file = CreateFileA(game_.pathOf("replacement.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 37 is neither the start of the file nor the record's 0x4000, so a position of 37 can only
    // have come from the file pointer.
    SetFilePointer(file, 37, nullptr, FILE_BEGIN);
    // Files the handle under the event the record names, which is the link the hook follows from
    // the request to the replacement.
    ASSERT_TRUE(afsHandleMap.record(event_, file));
    install();

    const HostState state = entry(standin::kStatusFlags);
    const HostState patched = runSite(state);
    EXPECT_EQ(patched.eax, state.eax);
    EXPECT_EQ(patched.eflags & standin::kStatusFlags, standin::kStatusFlags);
    EXPECT_EQ(record_.at(HOST_REQUEST_FILE), addressOf(file));
    EXPECT_EQ(record_.at(HOST_REQUEST_POSITION), 37u);
    EXPECT_EQ(record_.at(HOST_REQUEST_POSITION_COPY), 37u);
    // The event must stay the game's own; only the file and the two positions are redirected.
    EXPECT_EQ(record_.at(HOST_REQUEST_EVENT), addressOf(event_));
    ASSERT_EQ(readRoutineCalls.size(), 1u);
    EXPECT_EQ(readRoutineCalls[0].file, addressOf(file)) << "the routine reads the replacement";
    EXPECT_EQ(readRoutineCalls[0].position, 37u);
    // The entry goes before the handle is closed, so the map never holds a closed handle.
    afsHandleMap.remove(event_);
    CloseHandle(file);
}

TEST_F(ReadIssue, ReadsThroughOneEventContinueWhereThePreviousEnded) {
    game_.writeFile("replacement.bin", patternBytes(100, 1));
    HANDLE file = CreateFileA(game_.pathOf("replacement.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(afsHandleMap.record(event_, file));
    install();
    // The routine now really reads, which moves the file pointer on between the runs. Without
    // that, each of the three runs would find position 0.
    readRoutineReads = true;
    for (int read = 0; read < 3; ++read) {
        // The game moves its own position on; the hook puts the file's in its place.
        record_.at(HOST_REQUEST_POSITION) = 0x4000 + read * kReadChunk;
        runSite(entry(0));
    }
    ASSERT_EQ(readRoutineCalls.size(), 3u);
    for (std::uint32_t read = 0; read < 3; ++read) {
        // The expected positions are 0, 10 and 20, although the game wrote 0x4000, 0x400A and
        // 0x4014 before the runs.
        EXPECT_EQ(readRoutineCalls[read].position, read * kReadChunk) << read;
        EXPECT_EQ(readRoutineCalls[read].positionCopy, read * kReadChunk) << read;
    }
    afsHandleMap.remove(event_);
    CloseHandle(file);
}

TEST_F(ReadIssue, AnotherKindOfReadIsLeftAloneEvenWithARecordedFile) {
    HANDLE file = CreateFileA(game_.pathOf("img/sample.afs").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(afsHandleMap.record(event_, file));
    // Any value but HOST_DIRECT_READ_ROUTINE will do. The routine in EAX stays the test's, so the
    // call is still recorded and only the object's field differs from a redirected read.
    object_.at(HOST_READ_OBJECT_ROUTINE) = HOST_DIRECT_READ_ROUTINE + 0x10;
    install();
    const RecordMemory before = record_;
    runSite(entry(0));
    EXPECT_EQ(std::memcmp(&record_, &before, sizeof before), 0);
    ASSERT_EQ(readRoutineCalls.size(), 1u);
    EXPECT_EQ(readRoutineCalls[0].file, 0x0F11E000u);
    afsHandleMap.remove(event_);
    CloseHandle(file);
}

// --- HOST_TRACE_CALL_SITE and HOST_TRACE_JUMP_SITE: trace sites --------------------------

TEST_F(AfsSites, TraceCallEndsAsTheGamesCodeAtEveryStackAlignment) {
    // The game's "add esp, 8" sets the flags from the stack pointer: try several.
    const std::uint32_t kRoom = 0x40000;
    void* stack = VirtualAlloc(nullptr, kRoom, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(stack, nullptr);
    // The runner keeps SiteRunner::kStackAbove bytes above ESP.
    for (std::uint32_t below = 0x1000; below < 0x1000 + 64; below += 4) {
        for (std::uint32_t flags : kFlagSets) {
            SiteRunner runner;
            // Both runs use this runner and so the same ESP; with different stack pointers the
            // flags could not be compared.
            runner.useStackPointer(addressOf(stack) + kRoom - below);
            HostState state = entryState(flags);
            state.ecx = kArchive;
            state.eax = kReplacedEntry;
            // Undoes the install of the previous round, so the next run is the game's own code.
            standin::resetHostImage();
            const HostState unpatched = run(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, state, &runner);
            EXPECT_EQ(unpatched.eax, standin::traceRoutineResult(kArchive, kReplacedEntry));
            install();
            const HostState patched = run(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, state, &runner);
            // Nothing is left out of the comparison: EAX must be the trace routine's result and
            // the flags must be those of the game's stack adjustment.
            EXPECT_EQ(patched, unpatched) << "esp " << unpatched.esp << " flags " << flags;
        }
    }
    VirtualFree(stack, 0, MEM_RELEASE);
    const auto calls = standin::traceRoutineCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().archive, kArchive);
    EXPECT_EQ(calls.back().entry, static_cast<std::uint32_t>(kReplacedEntry));
}

TEST_F(AfsSites, TraceSitesNoteAndTraceEveryRequest) {
    HostState callState = entryState(0);
    callState.ecx = kArchive;
    callState.eax = kPlainEntry;
    std::uint32_t object[0x100 / 4] = {};
    // The jump site loads this field into EAX, so the value shows that the replaced instruction
    // still takes effect when the hook runs in its place.
    object[HOST_TRACE_JUMP_ENTRY_FIELD / 4] = 0xCAFEBABE;
    HostState jumpState = entryState(standin::kStatusFlags);
    jumpState.ebx = 9; // an archive that was never filed
    jumpState.edi = 7;
    jumpState.esi = addressOf(object);
    const HostState unpatchedJump = run(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, jumpState);
    EXPECT_EQ(unpatchedJump.eax, 0xCAFEBABEu);
    install();

    // Starts after the first unpatched jump. The log then receives one line from the patched call
    // site and one from each of the three patched jump runs; the unpatched runs inside the loop
    // add none.
    LogCapture log;
    run(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, callState);
    EXPECT_EQ(afsCurrentRequest.archive.load(), 3);
    EXPECT_EQ(afsCurrentRequest.entry.load(), kPlainEntry);
    for (std::uint32_t flags : kJumpSiteFlagSets) {
        jumpState.eflags = flags;
        // Cleared so that the 9 and 7 checked below were noted by this round's patched run and not
        // left by the round before.
        resetAfsCurrentRequest();
        standin::resetHostImage();
        const HostState unpatched = run(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, jumpState);
        install();
        const HostState patched = run(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, jumpState);
        EXPECT_EQ(patched, unpatched) << "flags " << flags;
        EXPECT_EQ(afsCurrentRequest.archive.load(), 9);
        EXPECT_EQ(afsCurrentRequest.entry.load(), 7);
    }
    // Archive 9 was never filed and has no name, so its line reads "Load :7" with nothing before
    // the colon, while archive 3 is named sample.afs.
    EXPECT_EQ(log.text(), "AfsTrace: Load sample.afs:11\n"
                          "AfsTrace: Load :7\nAfsTrace: Load :7\nAfsTrace: Load :7\n");
}

// --- HOST_REQUEST_SIZE_SITE: request size ------------------------------------------------

TEST_F(AfsSites, RequestSizeHandsBackTheReplacementSizePlusPaddingWithItsFlags) {
    struct Descriptor { std::uint32_t words[0x14 / 4] = {}; } descriptor;
    // Fills the descriptor ECX points to and passes the entry's size in EAX, then runs the site in
    // whatever state it is in, patched or not. The same lambda thus gives the expected states
    // before the install and the actual ones after it.
    auto request = [&](std::uint32_t archive, std::uint32_t entry, std::uint32_t size, std::uint32_t flags) {
        descriptor.words[HOST_DESCRIPTOR_ARCHIVE / 4] = archive;
        descriptor.words[HOST_DESCRIPTOR_ENTRY / 4] = entry;
        HostState state = entryState(flags);
        state.ecx = addressOf(&descriptor);
        state.eax = size;
        return run(HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, state);
    };
    for (std::uint32_t flags : kJumpSiteFlagSets) {
        standin::resetHostImage();
        // The game's own addition, on the entry's size (0x7FFFF900 overflows into the sign)
        // and on the replacement's.
        const HostState onEntrySize = request(kArchive, kReplacedEntry, 0x7FFFF900, flags);
        const HostState onReplacement = request(kArchive, kReplacedEntry, kReplacementSize, flags);
        const HostState notReplaced = request(kArchive, kPlainEntry, 0x7FFFF900, flags);
        const HostState noArchive = request(20, kReplacedEntry, 0x7FFFF900, flags);
        // 0x7FFFF900 + 0x7FF is 0x800000FF, which is negative as a signed number, so the game's
        // add sets the overflow flag.
        EXPECT_EQ(onEntrySize.eax, 0x7FFFF900u + 0x7FF);
        EXPECT_TRUE(onEntrySize.eflags & standin::kOverflowFlag);

        install();
        // Asked with the entry's size, the patched site must end as the game's add would on 900:
        // EAX is 900 + 2047 = 2947, with the flags of that sum and no overflow.
        EXPECT_EQ(request(kArchive, kReplacedEntry, 0x7FFFF900, flags), onReplacement) << flags;
        EXPECT_EQ(afsCurrentRequest.archive.load(), 3);
        EXPECT_EQ(afsCurrentRequest.entry.load(), kReplacedEntry);
        // The noted size is the one before the padding: 900 here and not 2947.
        EXPECT_EQ(afsCurrentRequest.requestSize.load(), kReplacementSize);
        EXPECT_EQ(request(kArchive, kPlainEntry, 0x7FFFF900, flags), notReplaced) << flags;
        EXPECT_EQ(afsCurrentRequest.requestSize.load(), 0x7FFFF900u);
        EXPECT_EQ(request(20, kReplacedEntry, 0x7FFFF900, flags), noArchive) << flags;
        // A request is noted even when its archive was never filed; only the size is left alone.
        EXPECT_EQ(afsCurrentRequest.archive.load(), 20);
    }
}

// The size is decided on the archive and entry the hook read from the descriptor, not on
// the shared request, which other game threads note their own requests in meanwhile: here
// another thread keeps noting the replaced entry while the game asks for a plain one.
TEST_F(AfsSites, RequestSizeDecidesOnTheDescriptorWhileOtherThreadsNoteRequests) {
    struct Descriptor { std::uint32_t words[0x14 / 4] = {}; } descriptor;
    descriptor.words[HOST_DESCRIPTOR_ARCHIVE / 4] = kArchive;
    descriptor.words[HOST_DESCRIPTOR_ENTRY / 4] = kPlainEntry;
    std::atomic<bool> stop{false};
    std::thread other([&stop] {
        // Relaxed order is enough, as the flag guards no other data and join() waits for the
        // thread to end.
        while (!stop.load(std::memory_order_relaxed)) {
            afsCurrentRequest.archive = kArchive;
            afsCurrentRequest.entry = kReplacedEntry;
        }
    });
    int wrongSizes = 0;
    // Many rounds, so that the other thread's writes fall between the hook's steps in some of
    // them. The hook function is called directly, without the site runner.
    constexpr int kRequests = 300000;
    for (int i = 0; i < kRequests; ++i) {
        HostRegisters registers{};
        registers.ecx = addressOf(&descriptor);
        registers.eax = kEntrySize;
        afsRequestSize(&registers);
        // A wrong decision would give 900 in place of 600. It is counted here and checked once
        // after the loop, so a failure gives one message and not thousands.
        if (registers.eax != kEntrySize) ++wrongSizes;
    }
    stop = true;
    other.join();
    EXPECT_EQ(wrongSizes, 0) << "of " << kRequests << " requests";
}

// --- HOST_ENTRY_SIZE_SITE: entry size, and HOST_STORE_ENTRY_SIZE_SITE: its store ---------

TEST_F(AfsSites, EntrySizeFollowsTheNotedRequestNotEdi) {
    // The object reaches just past a table of 20 sizes. Entry i is given 1000 + i, so the size
    // that comes back names the index used: EDI 5 gives 1005.
    std::vector<std::uint32_t> object(HOST_ENTRY_SIZE_TABLE / 4 + 20, 0);
    for (std::uint32_t i = 0; i < 20; ++i) object[HOST_ENTRY_SIZE_TABLE / 4 + i] = 1000 + i;
    for (std::uint32_t flags : kJumpSiteFlagSets) {
        HostState state = entryState(flags);
        state.esi = addressOf(object.data());
        state.edi = 5;
        standin::resetHostImage();
        const HostState unpatched = run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state);
        EXPECT_EQ(unpatched.ecx, 1005u);

        install();
        // The noted request says entry 12 while EDI still says 5. An expected ECX of 900 therefore
        // shows that the request decides.
        noteRequest(kArchive, kReplacedEntry);
        HostState expected = unpatched;
        expected.ecx = kReplacementSize;
        EXPECT_EQ(run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state), expected);
        EXPECT_EQ(afsCurrentRequest.entrySize.load(), kReplacementSize);

        // A plain entry, no entry, and 20, one past the last entry of the archive. In each case
        // the game's own lookup through EDI stands.
        for (std::int32_t entry : {kPlainEntry, -1, 20}) {
            noteRequest(kArchive, entry);
            EXPECT_EQ(run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state), unpatched) << entry;
            // The game's size is noted too, because the store site writes the noted size and not
            // the one in a register.
            EXPECT_EQ(afsCurrentRequest.entrySize.load(), 1005u);
        }
        noteRequest(-1, -1);
        EXPECT_EQ(run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state), unpatched);
    }
}

TEST_F(AfsSites, StoreEntrySizeStoresTheHandedBackSizeWhateverEdxHeld) {
    std::uint32_t result = 0;
    for (std::uint32_t flags : kJumpSiteFlagSets) {
        SiteRunner runner;
        // The site takes the address to store through from this stack slot, so the runner carries
        // it into both runs.
        runner.setStack(HOST_STORE_RESULT_STACK_SLOT, addressOf(&result));
        HostState state = entryState(flags);
        // The game's code stores EDX. The patched site must store the noted size whatever this is.
        state.edx = 1234;
        standin::resetHostImage();
        result = 0;
        const HostState unpatched = run(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, state, &runner);
        EXPECT_EQ(result, 1234u);
        EXPECT_EQ(unpatched.eax, addressOf(&result));

        install();
        // Set directly, in place of a run of the entry size site, which normally notes it.
        afsCurrentRequest.entrySize = kReplacementSize;
        result = 0;
        HostState expected = unpatched;
        // EDX comes out as the size that was stored; EAX still has to be the address of the
        // result, as in the unpatched run.
        expected.edx = kReplacementSize;
        EXPECT_EQ(run(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, state, &runner), expected);
        EXPECT_EQ(result, kReplacementSize);
        EXPECT_EQ(runner.stack(HOST_STORE_RESULT_STACK_SLOT), addressOf(&result));
    }
}

// --- HOST_READ_LIMIT_SITE: read limit ----------------------------------------------------

TEST_F(AfsSites, ReadLimitIsTheLargestForEveryRequest) {
    std::uint32_t record[0x20 / 4] = {};
    std::uint32_t limit = 0;
    for (std::uint32_t flags : kJumpSiteFlagSets) {
        HostState state = entryState(flags);
        state.eax = 0x10000;
        state.edx = addressOf(record);
        state.edi = addressOf(&limit);
        standin::resetHostImage();
        const HostState unpatched = run(HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE, state);
        EXPECT_EQ(record[HOST_READ_LIMIT_FIELD / 4], 0x10000u);
        EXPECT_EQ(limit, 0x10000u);

        install();
        for (std::int32_t entry : {kReplacedEntry, kPlainEntry, -1}) {
            // With no entry the archive is -1 as well, so the loop covers a replaced entry, a
            // plain one and no request at all.
            noteRequest(entry == -1 ? -1 : 3, entry);
            // Both targets are zeroed before each run, so the values checked below were written by
            // that run.
            record[HOST_READ_LIMIT_FIELD / 4] = 0;
            limit = 0;
            HostState expected = unpatched;
            // The largest multiple of 0x800 that fits in a signed 32-bit number: 0x7FFFFFFF with
            // its low 11 bits cleared.
            expected.eax = 0x7FFFF800;
            EXPECT_EQ(run(HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE, state), expected);
            EXPECT_EQ(record[HOST_READ_LIMIT_FIELD / 4], 0x7FFFF800u);
            EXPECT_EQ(limit, 0x7FFFF800u);
            EXPECT_EQ(record[0] | record[1] | record[3], 0u) << "nothing else of the record";
        }
    }
}

// --- HOST_OPEN_EVENT_SITE: event creation ------------------------------------------------

class OpenOnEvent : public AfsSites {
protected:
    // take() removes the map's entry and hands over the file, which is closed here before its
    // event. An event whose file the test has already taken gives null, so nothing is closed
    // twice.
    ~OpenOnEvent() override {
        for (HANDLE event : events_) {
            if (HANDLE file = afsHandleMap.take(event)) CloseHandle(file);
            CloseHandle(event);
        }
    }
    // Runs the event creation site and keeps the new event from EAX. events_ is in creation order,
    // so events_[0] belongs to the first call, patched or not.
    HostState create(std::uint32_t flags = 0) {
        const HostState exit = run(HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END, entryState(flags));
        events_.push_back(handleOf(exit.eax));
        return exit;
    }
    std::vector<HANDLE> events_;
};

void expectManualResetEventNotSignalled(HANDLE event) {
    // A wait of 0 ms only asks for the state: a timeout means the event was created not signalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(event);
    // An auto-reset event would be reset by the first successful wait, and the second would time
    // out. Two successes in a row show manual reset.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "manual reset";
}

TEST_F(OpenOnEvent, CreatesTheEventAndKeepsTheRegistersTheGameKeeps) {
    for (std::uint32_t flags : kFlagSets) {
        standin::resetHostImage();
        const HostState unpatched = create(flags);
        expectManualResetEventNotSignalled(events_.back());
        install();
        noteRequest(kArchive, kReplacedEntry);
        const HostState patched = create(flags);
        expectManualResetEventNotSignalled(events_.back());
        // EAX is a new event; ECX, EDX and the flags are what CreateEventA left.
        EXPECT_NE(patched.eax, unpatched.eax);
        // These are the registers a called function must preserve under the Windows x86 calling
        // convention, so the game may rely on them after the site.
        EXPECT_EQ(patched.ebx, unpatched.ebx);
        EXPECT_EQ(patched.esi, unpatched.esi);
        EXPECT_EQ(patched.edi, unpatched.edi);
        EXPECT_EQ(patched.ebp, unpatched.ebp);
        EXPECT_EQ(patched.esp, unpatched.esp);
        // Shows that the patched run really opened a file, and so that the registers were kept on
        // the path that does the work.
        EXPECT_NE(afsHandleMap.lookup(events_.back()), nullptr);
    }
}

TEST_F(OpenOnEvent, OpensTheReplacementOfTheNotedRequestOnce) {
    install();
    LogCapture log;
    noteRequest(kArchive, kReplacedEntry);
    create();
    HANDLE file = afsHandleMap.lookup(events_[0]);
    ASSERT_NE(file, nullptr);
    // 900 bytes and not 600 or the size of the whole archive: the handle is to the replacement.
    EXPECT_EQ(GetFileSize(file, nullptr), kReplacementSize);
    // A request that led to an opening is cleared to -1, so an unrelated event created later does
    // not get the file as well.
    EXPECT_EQ(afsCurrentRequest.archive.load(), -1);
    EXPECT_EQ(afsCurrentRequest.entry.load(), -1);
    // A second event after the same request gets nothing: the request was used.
    create();
    EXPECT_EQ(afsHandleMap.lookup(events_[1]), nullptr);
    EXPECT_EQ(log.text(), "AfsTrace: Load " + replacementPath() + "\n");
}

TEST_F(OpenOnEvent, RequestsThatAreNotReplacedOpenNothingAndStayNoted) {
    install();
    LogCapture log;
    // In order: a plain entry, no entry, an entry past the last, no request, an entry without an
    // archive, and an archive that was never filed.
    const std::pair<std::int32_t, std::int32_t> requests[] = {
        {kArchive, kPlainEntry}, {kArchive, -1}, {kArchive, 20}, {-1, -1}, {-1, kReplacedEntry}, {20, kReplacedEntry}};
    for (const auto& [archive, entry] : requests) {
        noteRequest(archive, entry);
        create();
        EXPECT_EQ(afsHandleMap.lookup(events_.back()), nullptr) << archive << ":" << entry;
        // Unlike a request that opened a file, these are not used up by the event's creation.
        EXPECT_EQ(afsCurrentRequest.archive.load(), archive);
        EXPECT_EQ(afsCurrentRequest.entry.load(), entry);
    }
    EXPECT_EQ(log.text(), "");
}

TEST_F(OpenOnEvent, OverlappingRequestsOfOneEntryEachGetTheFile) {
    install();
    noteRequest(kArchive, kReplacedEntry);
    create();
    // The first creation used the request, so it has to be noted again before the second.
    noteRequest(kArchive, kReplacedEntry);
    create();
    HANDLE first = afsHandleMap.lookup(events_[0]);
    HANDLE second = afsHandleMap.lookup(events_[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Separate handles have separate file pointers, so the two reads advance independently, and
    // releasing one event does not close the other's file.
    EXPECT_NE(first, second);
}

TEST_F(OpenOnEvent, AReplacementGoneSinceTheScanIsNotRecreatedAndNothingIsRecorded) {
    install();
    // SetUp has already filed the archive with this replacement in its table, so the hook learns
    // that the file is gone only when it tries to open it.
    ASSERT_TRUE(DeleteFileA(replacementPath().c_str()));
    LogCapture log;
    noteRequest(kArchive, kReplacedEntry);
    create();
    EXPECT_EQ(afsHandleMap.lookup(events_[0]), nullptr);
    EXPECT_FALSE(game_.exists("patches/sample.afs/crowd_12.bin")) << "not created empty";
    // Gone, not unopenable: the entry is given back at once, and said so once.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"AfsTrace: sample.afs:12 given back: the archive's entry is read"});
    std::uint32_t size = 0;
    // Giving the entry back changes the registry itself: later requests for entry 12 get the
    // archive's own entry and size.
    EXPECT_FALSE(afsRegistry.replacementFor(kArchive, kReplacedEntry, &size, nullptr));
}

// One request, one decision: the sizes and the file the game gets come from the opening at
// the request's first size. A file deleted after it is still read whole through the handle
// opened then; a file cut to 3 bytes before the next request gives 3 bytes at both size
// sites and the file for the event, with one line that says its size changed.
TEST_F(OpenOnEvent, EverySiteOfARequestFollowsTheDecisionAtItsFirstSize) {
    install();
    struct Descriptor { std::uint32_t words[0x14 / 4] = {}; } descriptor;
    descriptor.words[HOST_DESCRIPTOR_ARCHIVE / 4] = kArchive;
    descriptor.words[HOST_DESCRIPTOR_ENTRY / 4] = kReplacedEntry;
    std::vector<std::uint32_t> object(HOST_ENTRY_SIZE_TABLE / 4 + 20, kEntrySize);
    // Runs the two size sites in the game's order. The first takes the request from the descriptor
    // and notes it, and the second depends on that note. The pair is EAX with the padding included
    // and ECX without it.
    auto sizes = [&] {
        HostState state = entryState(0);
        state.ecx = addressOf(&descriptor);
        state.eax = kEntrySize;
        const std::uint32_t requested = run(HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, state).eax;
        state = entryState(0);
        state.esi = addressOf(object.data());
        state.edi = kReplacedEntry;
        const std::uint32_t loaded = run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state).ecx;
        return std::make_pair(requested, loaded);
    };
    LogCapture log;
    const auto whole = sizes();
    // 900 + 2047 = 2947 here, against the bare 900 at the entry size site.
    EXPECT_EQ(whole.first, kReplacementSize + 0x7FF);
    EXPECT_EQ(whole.second, kReplacementSize);
    // The replacement is already open from the size run above. The delete succeeds because that
    // opening allows it, and the open handle keeps the contents readable.
    ASSERT_TRUE(DeleteFileA(replacementPath().c_str()));
    create();
    // take() and not lookup(): the test closes the file itself, so the map must no longer hold it
    // when the fixture cleans up.
    HANDLE file = afsHandleMap.take(events_[0]);
    ASSERT_NE(file, nullptr);
    // Ten bytes more than expected, so a longer file would give a larger count and fail the
    // comparison.
    std::string bytes(kReplacementSize + 10, '\0');
    DWORD got = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    // Closed before the path is written again below, since a deleted file can keep its name in use
    // until its last handle is closed.
    CloseHandle(file);
    EXPECT_EQ(bytes.substr(0, got), patternBytes(kReplacementSize, 12));

    game_.writeFile("patches/sample.afs/crowd_12.bin", "cut");
    const auto cut = sizes();
    // 3 + 2047 = 2050: the size comes from the file as it is at this request and not from the 900
    // found when the archive was filed.
    EXPECT_EQ(cut.first, 3u + 0x7FF);
    EXPECT_EQ(cut.second, 3u);
    create();
    file = afsHandleMap.take(events_[1]);
    ASSERT_NE(file, nullptr);
    got = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    EXPECT_EQ(bytes.substr(0, got), "cut");
    // One load line for each of the two requests. The change of size is reported once, although
    // both size sites returned the new size.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "AfsTrace: Load " + replacementPath(),
                               "AfsTrace: Load " + replacementPath(),
                               "AfsTrace: " + replacementPath() + " changed in size: 3 bytes, was 900"}));
}

// The console captured in a file and a log whose every write fails (a pipe nobody reads),
// so that writing a message changes the thread's last error.
class FailingLogAndCapturedConsole {
public:
    FailingLogAndCapturedConsole() {
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        CreatePipe(&reader, &writer, nullptr, 0);
        // With the read end closed, each write to the pipe fails at once and does not block or
        // succeed into a buffer.
        CloseHandle(reader);
        // The descriptor takes over the pipe handle and the stream takes over the descriptor, so
        // fclose() in the destructor closes all three.
        failing_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(writer), 0), "wb");
        char folder[MAX_PATH] = {};
        char file[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        // With 0 as the number, Windows picks a unique name and creates the file, which is why
        // _open below needs no create flag.
        GetTempFileNameA(folder, "kcn", 0, file);
        path_ = file;
        // Text already waiting in stdout's buffer is sent to the real console first; otherwise it
        // would end up in the capture file.
        std::fflush(stdout);
        savedStdout_ = _dup(1);
        const int captured = _open(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
        _dup2(captured, 1);
        // Descriptor 1 now refers to the same open file, so this one is no longer needed.
        _close(captured);
        outputs_.emplace(true, failing_);
    }
    ~FailingLogAndCapturedConsole() {
        // The log outputs have to let go of failing_ before it is closed, and restore() does that.
        // After console() has run, this call does nothing.
        restore();
        if (failing_) std::fclose(failing_);
        DeleteFileA(path_.c_str());
    }
    bool ready() const { return failing_ != nullptr && savedStdout_ >= 0; }
    // What reached the console; the console is given back.
    std::string console() {
        // restore() flushes stdout, so the whole capture is in the file before it is read. Output
        // after this goes to the real console. At most the first 4096 bytes are returned.
        restore();
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        char bytes[4096];
        DWORD got = 0;
        ReadFile(file, bytes, sizeof bytes, &got, nullptr);
        CloseHandle(file);
        return std::string(bytes, got);
    }

private:
    void restore() {
        // A negative savedStdout_ means the console was already given back, which makes a second
        // call harmless.
        if (savedStdout_ < 0) return;
        // Must come before _dup2, so that buffered text goes to the capture file and not to the
        // console.
        std::fflush(stdout);
        _dup2(savedStdout_, 1);
        _close(savedStdout_);
        savedStdout_ = -1;
        outputs_.reset();
    }
    std::optional<DebugLogOutputs> outputs_;
    std::FILE* failing_ = nullptr;
    std::string path_;
    int savedStdout_ = -1;
};

// A replacement another program holds without sharing: the line names the opening's own
// error (32: held), however the messages before it went, and the game finds the thread's last error
// as the event's creation left it, not as the failed opening did.
TEST_F(OpenOnEvent, AFailedOpeningReportsItsOwnErrorAndLeavesTheEventsLastError) {
    // A marker value: if it is still there after the event's creation, the site did not set the
    // last error and the comparison would mean nothing.
    SetLastError(12345);
    create();
    const DWORD unpatchedError = GetLastError();
    ASSERT_NE(unpatchedError, 12345u) << "the event's creation sets the last error";
    install();
    // A share mode of 0 makes a second opening fail with a sharing violation, which is error 32.
    const HANDLE held = CreateFileA(replacementPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FailingLogAndCapturedConsole output;
    ASSERT_TRUE(output.ready());
    noteRequest(kArchive, kReplacedEntry);
    SetLastError(12345);
    create();
    // Read straight after the site, because console() and CloseHandle make Windows calls that may
    // replace the thread's last error.
    const DWORD patchedError = GetLastError();
    const std::string console = output.console();
    CloseHandle(held);
    EXPECT_EQ(patchedError, unpatchedError);
    EXPECT_NE(console.find("AfsTrace: Cannot open " + replacementPath() + " (error 32)"), std::string::npos)
        << console;
}

// --- HOST_CLOSE_EVENT_SITE: event release ------------------------------------------------

TEST_F(AfsSites, ReleaseClosesTheRecordedFileBeforeTheGamesReleaseRuns) {
    // The site writes ESI into a field of the object in EDI, so the block must be large enough to
    // hold HOST_RELEASE_OWNER_FIELD.
    std::vector<std::uint32_t> owner(0x280 / 4, 0);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HostState state = entryState(standin::kStatusFlags);
    state.eax = addressOf(event);
    // The release routine is called through EBX. Using the test's own routine lets it note the
    // state of the map and the file at that moment.
    state.ebx = addressOf(reinterpret_cast<const void*>(&testReleaseRoutine));
    state.edi = addressOf(owner.data());
    const HostState unpatched = run(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, state);
    EXPECT_EQ(owner[HOST_RELEASE_OWNER_FIELD / 4], state.esi);
    EXPECT_EQ(unpatched.ecx, state.edi);

    install();
    // A file that goes when its last handle is closed shows the close.
    game_.writeFile("open.bin", "x");
    // DELETE access and FILE_SHARE_DELETE go with the delete-on-close flag. The flag makes the
    // file disappear with its last handle, so a look at the disk tells whether the hook closed it.
    HANDLE file = CreateFileA(game_.pathOf("open.bin").c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(afsHandleMap.record(event, file));
    // Cleared, so the check below shows that the patched site made the store itself.
    owner[HOST_RELEASE_OWNER_FIELD / 4] = 0;
    releaseWatchedFile = game_.pathOf("open.bin");
    // No register is excepted: the hook's extra work must leave the same state as the game's code.
    EXPECT_EQ(run(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, state), unpatched);
    EXPECT_EQ(owner[HOST_RELEASE_OWNER_FIELD / 4], state.esi);
    EXPECT_FALSE(game_.exists("open.bin")) << "closed";
    EXPECT_EQ(afsHandleMap.lookup(event), nullptr);
    // Once the game has released the event, another thread may get the same event value for
    // a read of its own: by then the file is closed and the entry gone.
    ASSERT_EQ(releaseRoutineCalls.size(), 2u);
    EXPECT_EQ(releaseRoutineCalls[1].event, addressOf(event));
    EXPECT_EQ(releaseRoutineCalls[1].recordedFile, nullptr) << "the entry was still there";
    EXPECT_FALSE(releaseRoutineCalls[1].watchedFileThere) << "the file was still open";
    releaseWatchedFile.clear();

    // An event without a file closes nothing.
    game_.writeFile("other.bin", "y");
    HANDLE other = CreateFileA(game_.pathOf("other.bin").c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // A second event with its own file, which the release of the first must leave alone. EAX still
    // holds the first event, whose entry is gone by now.
    HANDLE otherEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(afsHandleMap.record(otherEvent, other));
    EXPECT_EQ(run(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, state), unpatched);
    EXPECT_TRUE(game_.exists("other.bin"));
    EXPECT_EQ(afsHandleMap.lookup(otherEvent), other);
    ASSERT_EQ(releaseRoutineCalls.size(), 3u);
    EXPECT_EQ(releaseRoutineCalls[2].event, addressOf(event));
    afsHandleMap.remove(otherEvent);
    // Closing the last handle also deletes other.bin.
    CloseHandle(other);
    CloseHandle(otherEvent);
    CloseHandle(event);
}

// --- HOST_LOAD_AFS_SITE: archive filing --------------------------------------------------

TEST_F(AfsSites, FilingStoresTheObjectThenRegistersTheArchiveFromTheImgFolder) {
    // The archive is read from the img folder beside this test program.
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder = program;
    // Cuts the program's own name and the backslash before it, which leaves the folder.
    folder.resize(folder.find_last_of('\\'));
    // The process number in the name keeps two runs of this program from using the same archive
    // file.
    const std::string fileName = "s" + std::to_string(GetCurrentProcessId()) + ".afs";
    const std::string archivePath = folder + "\\img\\" + fileName;
    CreateDirectoryA((folder + "\\img").c_str(), nullptr);
    // The folder carries the archive's file name, and the number in x_1.bin selects entry 1. Its 3
    // bytes differ from the 4 of "one!" in the archive, so the size found below shows which one is
    // used.
    game_.writeFile("patches/" + fileName + "/x_1.bin", "one");
    {
        // The file is opened without sharing, so it has to be closed before the hook can read it.
        std::string bytes = makeArchive({"zero", "one!", "two"});
        HANDLE out = CreateFileA(archivePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(out);
    }
    // The game passes a path, while the registry is to hold only the last part. EAX points into
    // this string, so it has to outlive the runs.
    const std::string nameText = "data\\img\\" + fileName;
    // The table has 4 bytes for each archive, so archive 5 is 20 bytes in.
    std::uint32_t* const slot = reinterpret_cast<std::uint32_t*>(HOST_ARCHIVE_OBJECT_TABLE + 4 * 5);

    for (std::uint32_t flags : kJumpSiteFlagSets) {
        HostState state = entryState(flags);
        state.ebx = 5;
        state.esi = 0x0B1EC700;
        state.eax = addressOf(nameText.c_str());
        standin::resetHostImage();
        const HostState unpatched = run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, state);
        EXPECT_EQ(*slot, 0x0B1EC700u);
        EXPECT_EQ(unpatched.ebx, 5u);

        // Both runs start from a fresh image; the install follows the reset, which would otherwise
        // remove the patch.
        standin::resetHostImage();
        install();
        LogCapture log;
        EXPECT_EQ(run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, state), unpatched);
        EXPECT_EQ(*slot, 0x0B1EC700u);
        // One byte more than the longest name, for the terminator.
        char name[AfsRegistry::kNameCapacity + 1];
        afsRegistry.copyArchiveName(5, name);
        EXPECT_EQ(std::string(name), fileName);
        std::uint32_t size = 0;
        EXPECT_TRUE(afsRegistry.replacementFor(5, 1, &size, nullptr));
        EXPECT_EQ(size, 3u);
        // Filed again with nothing changed, the archive keeps its table: nothing is listed.
        const std::vector<std::string> lines = log.lines();
        const bool first = flags == kJumpSiteFlagSets[0];
        // The first pass logs the filing, the folder and the replacement found. The registry
        // outlasts the loop, so later passes log only the filing line.
        ASSERT_EQ(lines.size(), first ? 3u : 1u) << log.text();
        EXPECT_EQ(lines[0], "LoadAfs 5, " + fileName);
        if (first) {
            EXPECT_EQ(lines[1], "Init folder " + game_.pathOf("patches/" + fileName));
        }
    }
    DeleteFileA(archivePath.c_str());
    // Windows removes only an empty folder, so an img folder with other files in it stays.
    RemoveDirectoryA((folder + "\\img").c_str());
}

} // namespace

// --- installAfsHooks ---------------------------------------------------------------------------

namespace {

// Decodes a 5-byte call or jump: one opcode byte, then a signed distance counted from the next
// instruction. At 0x1000 with a distance of 0x20 the target is 0x1025. A negative distance works
// through unsigned wrap-around.
std::uint32_t branchTarget(host::Address at) {
    std::int32_t displacement;
    // Copied and not read through a pointer, as the four bytes need not be aligned.
    std::memcpy(&displacement, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at + 1)), 4);
    return at + 5 + static_cast<std::uint32_t>(displacement);
}
std::uint8_t byteAt(host::Address at) { return *reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(at)); }

TEST_F(AfsSites, InstallWritesEverySiteAsACallOrAJumpToItsStub) {
    struct Site { host::Address site; host::Address end; void (*stub)(); bool call; };
    const Site sites[] = {
        {HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, hookReadIssue, true},
        {HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, hookTraceCall, true},
        {HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, hookTraceJump, false},
        {HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END, hookOpenOnEvent, true},
        {HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, hookCloseOnEvent, true},
        {HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, hookRequestSize, false},
        {HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, hookEntrySize, false},
        {HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, hookStoreEntrySize, false},
        {HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE, hookReadLimit, false},
        {HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, hookLoadAfs, false},
    };
    std::vector<std::uint8_t> after;
    // The byte after each site is noted before the install, to be compared afterwards.
    for (const Site& s : sites) after.push_back(byteAt(s.end));
    install();
    EXPECT_EQ(afsPatchFolders, &folders_);
    for (const Site& s : sites) {
        SCOPED_TRACE(s.site);
        // 0xE8 is the opcode of a near call and 0xE9 that of a near jump.
        EXPECT_EQ(byteAt(s.site), s.call ? 0xE8 : 0xE9);
        EXPECT_EQ(branchTarget(s.site), addressOf(reinterpret_cast<const void*>(s.stub)));
        host::Address fill = s.site + 5;
        // A stub that is called returns to the byte after the call, where a second jump leads to
        // the end of the site. Such a site needs at least 10 bytes, a jump site 5.
        if (s.call) {
            EXPECT_EQ(byteAt(s.site + 5), 0xE9);
            EXPECT_EQ(branchTarget(s.site + 5), s.end);
            fill += 5;
        }
        // Bytes between the branches and the end of the site are filled with 0x90, the one-byte
        // no-operation instruction, so no part of an old instruction remains.
        for (; fill < s.end; ++fill) EXPECT_EQ(byteAt(fill), 0x90) << fill;
        // s refers to the array element itself, so the pointer difference is the index of the site
        // in both lists.
        EXPECT_EQ(byteAt(s.end), after[&s - sites]) << "the host code after the site is not touched";
    }
}

} // namespace
