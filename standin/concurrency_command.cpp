// "read-concurrently MODE MILLISECONDS ARCHIVES": four game threads read entries of the
// loaded archives ARCHIVES (numbers separated by commas) for the given time while a fifth
// files those archives again, one after the other, through the filing site. MODE is
// "one-at-a-time" (the readers take turns, one whole read each, as the game's loader does;
// the filing thread does not wait) or "overlapping" (the reads' site passes interleave).
//
// Before the threads start, every entry is read once through the sites (what the game gets
// without any other thread: the replacement of a replaced entry) and once straight from the
// archive file. Each concurrent read must give one of the two. The process's handle count
// is taken after that first round and again after the threads have ended (counted from the
// handle values in use where the system does not keep the count). One line sums up:
//   read-concurrently MODE entries=E replaced=R reads=N archive=A replacement=P wrong=W
//   failed=F filings=G filing-failures=H handles-before=B handles-after=C   (tab-separated)
// and the first wrong reads are described on standard error.
//
// The site runner lets one pass run at a time in the process; here each thread passes host
// code on its own stack, and every continuation address the reader uses holds a jump back
// to the thread that passes, for the length of the command.
#include "archive_reader.h"
#include "command.h"
#include "host_image.h"

#include "patch/host.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One pass of host code on the calling thread. Layout shared with the assembly below.
struct ConcurrentPass {
    std::uint32_t callerEsp;   // +0
    std::uint32_t image[9];    // +4: edi esi ebp (unused) ebx edx ecx eax eflags, popad order
    std::uint32_t captured[9]; // +40: edi esi ebp esp ebx edx ecx eax eflags
    std::uint32_t start;       // +76
    std::uint32_t hostEsp;     // +80
};
static_assert(offsetof(ConcurrentPass, captured) == 40, "assembly layout");
static_assert(offsetof(ConcurrentPass, start) == 76, "assembly layout");
static_assert(offsetof(ConcurrentPass, hostEsp) == 80, "assembly layout");

// [host ESP + kPassSlot] names the pass at the continuation: far above the stack values
// the reader's sites use ([ESP + 0x24]). The capture routine reads [esp+4+0x200].
constexpr std::uint32_t kPassSlot = 0x200;
constexpr std::uint32_t kHostStackAbove = 0x400;
constexpr std::size_t kHostStackBytes = 256 * 1024;
constexpr std::uint32_t kEntryFlags = 0xCD5; // status flags and the direction flag
constexpr std::uint32_t kReservedFlag = 0x002;
constexpr int kReaderThreads = 4;
constexpr unsigned kWrongReadsDescribed = 8;
constexpr unsigned long kWarmUpMilliseconds = 200;

} // namespace

extern "C" {
int concurrentPassEnter(ConcurrentPass* pass);
void concurrentPassCapture();
}

// concurrentPassEnter: saves the caller's registers, switches to the host's stack, loads
// every register and the flags and continues at the start address. concurrentPassCapture,
// reached by the jump at a continuation address, saves the host's registers and flags
// without changing its stack and returns 1 from concurrentPassEnter on the caller's stack.
asm(R"(
    .intel_syntax noprefix
    .text
    .globl _concurrentPassEnter
    .p2align 4
_concurrentPassEnter:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, [esp+20]
    mov [eax], esp
    mov edx, [eax+80]
    lea esp, [edx-40]
    lea esi, [eax+4]
    mov edi, esp
    mov ecx, 9
    cld
    rep movsd
    mov ecx, [eax+76]
    mov [edx-4], ecx
    popad
    popfd
    ret

    .globl _concurrentPassCapture
    .p2align 4
_concurrentPassCapture:
    push eax
    mov eax, [esp+4+0x200]
    pop dword ptr [eax+40+28]
    mov [eax+40+0], edi
    mov [eax+40+4], esi
    mov [eax+40+8], ebp
    mov [eax+40+12], esp
    mov [eax+40+16], ebx
    mov [eax+40+20], edx
    mov [eax+40+24], ecx
    pushfd
    pop dword ptr [eax+40+32]
    cld
    mov esp, [eax]
    pop edi
    pop esi
    pop ebx
    pop ebp
    mov eax, 1
    ret
    .att_syntax prefix
)");

namespace {

// The continuation addresses of the filing site and of every site of a read.
const host::Address kContinuations[] = {
    HOST_LOAD_AFS_CONTINUE,      HOST_REQUEST_SIZE_CONTINUE,     HOST_TRACE_CALL_END,
    HOST_TRACE_JUMP_CONTINUE,    HOST_ENTRY_SIZE_CONTINUE,       HOST_STORE_ENTRY_SIZE_CONTINUE,
    HOST_OPEN_EVENT_END,         HOST_READ_LIMIT_CONTINUE,       HOST_READ_ISSUE_END,
    HOST_CLOSE_EVENT_END,
};

host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The jumps to concurrentPassCapture, planted for the object's life.
class CaptureJumps {
public:
    CaptureJumps() {
        for (host::Address at : kContinuations) {
            Saved saved{at, {}};
            std::memcpy(saved.bytes, reinterpret_cast<const void*>(at), sizeof saved.bytes);
            const host::Address target = addressOf(reinterpret_cast<const void*>(&concurrentPassCapture));
            std::uint8_t jump[5] = {0xE9};
            const std::uint32_t displacement = target - (at + 5);
            std::memcpy(jump + 1, &displacement, 4);
            if (!standin::writeHostMemory(at, jump, sizeof jump)) {
                planted_ = false;
                return;
            }
            saved_.push_back(saved);
        }
    }
    ~CaptureJumps() {
        for (const Saved& saved : saved_) standin::writeHostMemory(saved.at, saved.bytes, sizeof saved.bytes);
    }
    CaptureJumps(const CaptureJumps&) = delete;
    CaptureJumps& operator=(const CaptureJumps&) = delete;
    bool planted() const { return planted_; }

private:
    struct Saved {
        host::Address at;
        std::uint8_t bytes[5];
    };
    std::vector<Saved> saved_;
    bool planted_ = true;
};

// The entry ESP of the calling thread's host stack, set by the thread before its passes.
thread_local host::Address threadHostEsp = 0;

bool isContinuation(host::Address address) {
    for (host::Address at : kContinuations)
        if (at == address) return true;
    return false;
}

bool passConcurrently(host::Address start, host::Address continuation, const standin::HostState& entry,
                      std::uint32_t resultSlot, standin::HostState* exit, std::string* error) {
    if (!threadHostEsp || !isContinuation(continuation)) {
        char text[96];
        std::snprintf(text, sizeof text, "no concurrent pass from 0x%X to 0x%X", start, continuation);
        *error = text;
        return false;
    }
    ConcurrentPass pass{};
    const std::uint32_t image[9] = {entry.edi, entry.esi, entry.ebp, 0,
                                    entry.ebx, entry.edx, entry.ecx, entry.eax,
                                    (entry.eflags & kEntryFlags) | kReservedFlag};
    std::memcpy(pass.image, image, sizeof image);
    pass.start = start;
    pass.hostEsp = threadHostEsp;
    auto* stack = reinterpret_cast<volatile std::uint32_t*>(static_cast<std::uintptr_t>(threadHostEsp));
    stack[HOST_STORE_RESULT_STACK_SLOT / 4] = resultSlot;
    stack[kPassSlot / 4] = addressOf(&pass);
    concurrentPassEnter(&pass);
    const std::uint32_t* c = pass.captured;
    exit->edi = c[0];
    exit->esi = c[1];
    exit->ebp = c[2];
    exit->esp = c[3];
    exit->ebx = c[4];
    exit->edx = c[5];
    exit->ecx = c[6];
    exit->eax = c[7];
    exit->eflags = c[8];
    return true;
}

// Runs work with a host stack of its own in this thread's stack.
template <typename Work> void withHostStack(Work work) {
    alignas(16) volatile std::uint8_t room[kHostStackBytes];
    room[0] = 0;
    threadHostEsp = (addressOf(const_cast<std::uint8_t*>(room)) + kHostStackBytes - kHostStackAbove) & ~0xFu;
    work();
    threadHostEsp = 0;
}

struct EntryReference {
    std::uint32_t archive;
    std::uint32_t entry;
    std::vector<std::uint8_t> archiveBytes; // straight from the archive file
    std::vector<std::uint8_t> gameBytes;    // through the sites, with no other thread
    bool replaced() const { return gameBytes != archiveBytes; }
};

// Which reference the bytes are, for the description of a wrong read.
std::string whoseBytes(const std::vector<EntryReference>& references, const std::vector<std::uint8_t>& bytes) {
    for (const EntryReference& reference : references) {
        if (reference.replaced() && bytes == reference.gameBytes)
            return "the replacement of " + std::to_string(reference.archive) + ":" + std::to_string(reference.entry);
        if (bytes == reference.archiveBytes)
            return "the archive's entry " + std::to_string(reference.archive) + ":" + std::to_string(reference.entry);
    }
    return "bytes of no entry";
}

bool parseArchives(const std::string& text, std::vector<std::uint32_t>* numbers) {
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || number >= HOST_ARCHIVE_OBJECT_COUNT) return false;
        numbers->push_back(static_cast<std::uint32_t>(number));
    }
    return !numbers->empty();
}


// The threads of one run: four readers and the filing thread, until the deadline.
class ConcurrentReads {
public:
    ConcurrentReads(const std::vector<EntryReference>& references, const std::vector<std::uint32_t>& archives,
                    bool oneAtATime)
        : references_(references), archives_(archives), oneAtATime_(oneAtATime) {}

    void run(unsigned long milliseconds) {
        deadline_ = GetTickCount64() + milliseconds;
        std::vector<std::thread> threads;
        for (int i = 0; i < kReaderThreads; ++i)
            threads.emplace_back([this, i] { withHostStack([this, i] { read(static_cast<unsigned>(i)); }); });
        threads.emplace_back([this] { withHostStack([this] { file(); }); });
        for (std::thread& thread : threads) thread.join();
    }

    std::atomic<unsigned> reads{0}, asArchive{0}, asReplacement{0}, wrong{0}, failed{0};
    std::atomic<unsigned> filings{0}, filingFailures{0};
    std::vector<std::string> descriptions; // of the first wrong reads

private:
    void read(unsigned seed) {
        std::uint32_t state = 0x9E3779B9u * (seed + 1);
        std::vector<std::uint8_t> bytes;
        std::string error;
        while (GetTickCount64() < deadline_) {
            state = state * 1664525u + 1013904223u;
            const EntryReference& reference = references_[(state >> 8) % references_.size()];
            standin::ReadOutcome outcome;
            {
                std::unique_lock<std::mutex> turn(readTurn_, std::defer_lock);
                if (oneAtATime_) turn.lock();
                outcome = standin::readArchiveEntry(reference.archive, reference.entry, &bytes, &error,
                                                    passConcurrently);
            }
            ++reads;
            const bool complete = outcome == standin::ReadOutcome::complete;
            if (outcome == standin::ReadOutcome::hostCodeFailed)
                ++failed;
            else if (complete && bytes == reference.archiveBytes)
                ++asArchive;
            else if (complete && bytes == reference.gameBytes)
                ++asReplacement;
            else
                ++wrong;
            if (!complete || (bytes != reference.archiveBytes && bytes != reference.gameBytes))
                describe(reference, complete ? std::to_string(bytes.size()) + " bytes: " +
                                                   whoseBytes(references_, bytes)
                                             : error);
        }
    }

    void file() {
        std::string error;
        while (GetTickCount64() < deadline_) {
            for (std::uint32_t number : archives_) {
                if (standin::refileArchive(number, passConcurrently, &error))
                    ++filings;
                else
                    ++filingFailures;
            }
        }
    }

    void describe(const EntryReference& reference, const std::string& what) {
        std::lock_guard<std::mutex> lock(descriptionsLock_);
        if (descriptions.size() >= kWrongReadsDescribed) return;
        descriptions.push_back(std::to_string(reference.archive) + ":" + std::to_string(reference.entry) +
                               (reference.replaced() ? " (replaced)" : "") + " gave " + what);
    }

    const std::vector<EntryReference>& references_;
    const std::vector<std::uint32_t>& archives_;
    const bool oneAtATime_;
    ULONGLONG deadline_ = 0;
    std::mutex readTurn_;
    std::mutex descriptionsLock_;
};

int readConcurrently(const standin::Arguments& arguments) {
    const std::string& mode = arguments[0];
    const bool oneAtATime = mode == "one-at-a-time";
    if (!oneAtATime && mode != "overlapping") {
        std::fprintf(stderr, "read-concurrently: MODE is one-at-a-time or overlapping, not %s\n", mode.c_str());
        return 64;
    }
    char* end = nullptr;
    const unsigned long milliseconds = std::strtoul(arguments[1].c_str(), &end, 10);
    std::vector<std::uint32_t> archives;
    if (arguments[1].empty() || *end != '\0' || !parseArchives(arguments[2], &archives)) {
        std::fprintf(stderr, "read-concurrently: MILLISECONDS is a number, ARCHIVES numbers 0 to %d "
                             "separated by commas\n", HOST_ARCHIVE_OBJECT_COUNT - 1);
        return 64;
    }

    // The first round, one read at a time through the site runner.
    std::vector<EntryReference> references;
    for (std::uint32_t number : archives) {
        const std::uint32_t count = standin::loadedEntryCount(number);
        if (count == 0) {
            std::fprintf(stderr, "read-concurrently: archive %u is not loaded or has no entry\n", number);
            return 1;
        }
        for (std::uint32_t entry = 0; entry < count; ++entry) {
            EntryReference reference{number, entry, {}, {}};
            std::string error;
            if (!standin::readArchiveFileEntry(number, entry, &reference.archiveBytes) ||
                standin::readArchiveEntry(number, entry, &reference.gameBytes, &error) !=
                    standin::ReadOutcome::complete) {
                std::fprintf(stderr, "read-concurrently: entry %u:%u does not read alone: %s\n", number, entry,
                             error.c_str());
                return 1;
            }
            references.push_back(std::move(reference));
        }
    }
    unsigned replaced = 0;
    for (const EntryReference& reference : references) replaced += reference.replaced() ? 1 : 0;

    CaptureJumps jumps;
    if (!jumps.planted()) {
        std::fprintf(stderr, "read-concurrently: cannot plant the capture jumps\n");
        return 1;
    }
    // A short run first: the kernel objects that threads and locks make when first used or
    // first contended (and then keep) are then open before the count.
    ConcurrentReads(references, archives, oneAtATime).run(kWarmUpMilliseconds);
    const unsigned long handlesBefore = standin::processHandleCount();
    ConcurrentReads reads(references, archives, oneAtATime);
    reads.run(milliseconds);
    const unsigned long handlesAfter = standin::processHandleCount();

    for (const std::string& description : reads.descriptions)
        std::fprintf(stderr, "read-concurrently: %s\n", description.c_str());
    std::printf("read-concurrently\t%s\tentries=%u\treplaced=%u\treads=%u\tarchive=%u\treplacement=%u"
                "\twrong=%u\tfailed=%u\tfilings=%u\tfiling-failures=%u\thandles-before=%lu\thandles-after=%lu\n",
                mode.c_str(), static_cast<unsigned>(references.size()), replaced, reads.reads.load(),
                reads.asArchive.load(), reads.asReplacement.load(), reads.wrong.load(), reads.failed.load(),
                reads.filings.load(), reads.filingFailures.load(), handlesBefore, handlesAfter);
    return 0;
}

const standin::CommandRegistration readConcurrentlyCommand(
    {"read-concurrently", 3, readConcurrently,
     "read-concurrently MODE MS ARCHIVES  four threads read the archives (e.g. 3,4) for MS milliseconds "
     "while one files them again; MODE one-at-a-time or overlapping"});

} // namespace

namespace standin {

// The process's open handles. Where GetProcessHandleCount answers 0 (not kept, as under
// Wine; a running process always holds handles), the handle values in use are counted.
unsigned long processHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    constexpr std::uintptr_t kHighestProbed = 0x8000; // 8192 handles: a leak shows long before
    unsigned long used = 0;
    for (std::uintptr_t value = 4; value <= kHighestProbed; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++used;
    }
    return used;
}

} // namespace standin
