// The decision per request: one noted request, one decision, made at its first size (or
// at its event when no size came first) on the replacement file as it is then. Every later
// hook of the request follows it, so the game gets the file whole or the archive's entry
// whole, never one's bytes with the other's size. The game notes one request at several
// sites: once the game has been handed a size, a note of the same entry continues the
// request until its event, whatever was filed or changed meanwhile (the game's buffer is
// that size). A note of another entry and the event end it; a file opened for it that no
// event took is closed then, and a later note of the entry decides afresh. The file is
// held without write sharing from the decision to the release of its event, so no other
// program can cut or rewrite it under the game; a file that another program holds open for
// writing is not served: an earlier folder's file for the entry, or the archive's entry,
// is read in its place.
#include "afs/afs_request.h"

#include "afs/afs_folder_watch.h"
#include "afs/afs_patch_table.h"
#include "afs/afs_registry.h"
#include "afs/afs_scan_verdict.h"
#include "core/debug_log.h"
#include "core/path_buffer.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

AfsCurrentRequest afsCurrentRequest = {{-1}, {-1}, {0xFFFFFFFFu}, {0xFFFFFFFFu}};

namespace {

enum class Served {
    Undecided,
    Archive,   // the archive's entry: the game's own sizes, no file
    File,      // the replacement: its size, its handle
    Delivered, // the archive's entry, and the event has come: nothing more is served
};

// Why a request the table replaces reads the archive's entry.
enum class Refusal { None, CannotOpen, Empty, TooLarge, BeingWritten };

struct Decision {
    std::uint32_t note = 0;   // the note it belongs to
    std::int32_t archive = -1;
    std::int32_t entry = -1;
    Served served = Served::Undecided;
    HANDLE file = nullptr;      // for File, until an event takes it
    std::uint32_t size = 0;     // for File
    bool listed = false;        // the table names a file for the request
    Refusal refusal = Refusal::None;
    DWORD error = 0;
    unsigned long long fileSize = 0;
    std::uint32_t previousSize = 0xFFFFFFFFu; // the size last seen of that file, if another
};

// Guards the decision, its path and the note serial; held only to copy or swap them, never
// across a file's opening or a message. The path is kept apart from the decision, which the
// hooks of every request copy, and is copied only for a line that names it.
std::atomic_flag decisionLock = ATOMIC_FLAG_INIT;
Decision decision;
PathBuffer decisionPath; // the listed file of `decision`
std::uint32_t noteSerial = 0;

// Held for a few copies at a time, never across a system call: a spin costs the hooks less
// than a system lock at each of their sites (measured: the request path twice as fast). A
// waiter yields the processor to the holder; a holder of lower priority, which a yield may
// not reach, gets it at the sleep.
class DecisionLock {
public:
    DecisionLock() {
        for (unsigned tries = 0; decisionLock.test_and_set(std::memory_order_acquire); ++tries) {
            if (tries < 16)
                SwitchToThread();
            else
                Sleep(1);
        }
    }
    ~DecisionLock() { decisionLock.clear(std::memory_order_release); }
    DecisionLock(const DecisionLock&) = delete;
    DecisionLock& operator=(const DecisionLock&) = delete;
};

bool belongsToNote(const Decision& d, std::uint32_t note, std::int32_t archive, std::int32_t entry) {
    return d.served != Served::Undecided && d.note == note && d.archive == archive && d.entry == entry;
}

// The decision when it belongs to the note, copied without its file (called under the lock).
bool copyOfDecided(std::uint32_t note, std::int32_t archive, std::int32_t entry, Decision* copy) {
    if (!belongsToNote(decision, note, archive, entry)) return false;
    *copy = decision;
    copy->file = nullptr;
    return true;
}

// The lines of a request the table replaces but the archive's entry serves, and of a file
// whose size changed since the game last had it.
void reportDecision(const Decision& d, const PathBuffer& listedPath) {
    if (!d.listed) return;
    const char* path = listedPath.text();
    switch (d.refusal) {
    case Refusal::CannotOpen:
        DebugLog("AfsTrace: Cannot open %s (error %lu), the archive's entry is read: %s\n", path,
                 static_cast<unsigned long>(d.error), afs::openFailureAdvice(d.error));
        return;
    case Refusal::Empty:
        DebugLog("AfsTrace: %s is empty, the archive's entry is read\n", path);
        return;
    case Refusal::TooLarge:
        DebugLog("AfsTrace: %s is larger than the game can be handed (%llu bytes), the archive's entry is read\n",
                 path, d.fileSize);
        return;
    case Refusal::BeingWritten: return; // said once, when it was found
    case Refusal::None: break;
    }
    if (d.previousSize != 0xFFFFFFFFu && d.previousSize != d.size)
        DebugLog("AfsTrace: %s changed in size: %lu bytes, was %lu\n", path, static_cast<unsigned long>(d.size),
                 static_cast<unsigned long>(d.previousSize));
}

// A decided request that ends before an event took it: its file goes, and what it would
// have said is said.
void endUnused(Decision& ended, const PathBuffer& endedPath) {
    if (ended.served == Served::Undecided) return;
    if (ended.file) CloseHandle(ended.file);
    ended.file = nullptr;
    if (ended.refusal != Refusal::None) reportDecision(ended, endedPath);
}

// The files found being written and said so: each is said once, until it opens again.
SRWLOCK writtenLock = SRWLOCK_INIT;
std::vector<std::string> writtenFiles;
std::atomic<std::uint32_t> writtenCount{0};

// True the first time path is found being written since it last opened.
bool firstFoundWritten(const char* path) {
    AcquireSRWLockExclusive(&writtenLock);
    const bool first = std::find(writtenFiles.begin(), writtenFiles.end(), path) == writtenFiles.end();
    if (first) writtenFiles.emplace_back(path);
    writtenCount.store(static_cast<std::uint32_t>(writtenFiles.size()), std::memory_order_release);
    ReleaseSRWLockExclusive(&writtenLock);
    return first;
}

void openedAgain(const char* path) {
    if (writtenCount.load(std::memory_order_acquire) == 0) return;
    AcquireSRWLockExclusive(&writtenLock);
    writtenFiles.erase(std::remove(writtenFiles.begin(), writtenFiles.end(), path), writtenFiles.end());
    writtenCount.store(static_cast<std::uint32_t>(writtenFiles.size()), std::memory_order_release);
    ReleaseSRWLockExclusive(&writtenLock);
}

// Opens one file for the decision: on success d serves it; otherwise d holds why not.
bool openInto(const char* path, Decision& d) {
    HANDLE file = static_cast<HANDLE>(openReplacementFile(path));
    if (file == INVALID_HANDLE_VALUE) {
        d.error = GetLastError();
        d.refusal = d.error == ERROR_SHARING_VIOLATION && replacementBeingWritten(path) ? Refusal::BeingWritten
                                                                                         : Refusal::CannotOpen;
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        d.refusal = Refusal::CannotOpen;
        d.error = GetLastError();
        CloseHandle(file);
        return false;
    }
    d.fileSize = static_cast<unsigned long long>(size.QuadPart);
    if (d.fileSize == 0 || d.fileSize > kAfsLargestHandedSize) {
        d.refusal = d.fileSize == 0 ? Refusal::Empty : Refusal::TooLarge;
        CloseHandle(file);
        return false;
    }
    d.refusal = Refusal::None;
    d.served = Served::File;
    d.file = file;
    d.size = static_cast<std::uint32_t>(d.fileSize);
    return true;
}

// The listed file is being written: the first earlier listed file that can be served is,
// else the archive's entry. Said once per written file.
void serveInsteadOfWritten(std::int32_t archive, std::int32_t entry, Decision& d, PathBuffer& listedPath) {
    const PathBuffer written(listedPath);
    std::uint32_t earlierSize = 0;
    PathBuffer earlierPath;
    for (std::uint32_t i = 1;
         afsRegistry.candidateFor(static_cast<std::uint32_t>(archive), entry, i, &earlierSize, &earlierPath); ++i) {
        Decision earlier = d;
        if (!openInto(earlierPath.text(), earlier)) continue;
        d = earlier;
        listedPath.assign(earlierPath);
        break;
    }
    if (d.served != Served::File) {
        d.served = Served::Archive;
        d.refusal = Refusal::BeingWritten;
    }
    if (firstFoundWritten(written.text())) {
        if (d.served == Served::File)
            DebugLog("AfsTrace: %s is being written, %s is read\n", written.text(), listedPath.text());
        else
            DebugLog("AfsTrace: %s is being written, the archive's entry is read\n", written.text());
    }
}

// Opens the request's replacement as it is now, its path (the file served) into
// listedPath. Done without the lock.
Decision decideNow(std::uint32_t note, std::int32_t archive, std::int32_t entry, PathBuffer& listedPath) {
    Decision d;
    d.note = note;
    d.archive = archive;
    d.entry = entry;
    d.served = Served::Archive;
    // The folders' notifications are looked at here, once per request, now and then.
    afsFolderWatch.poll();
    afsRegistry.refreshIfStale(static_cast<std::uint32_t>(archive));
    std::uint32_t listedSize = 0;
    if (!afsRegistry.replacementFor(static_cast<std::uint32_t>(archive), entry, &listedSize, &listedPath)) return d;
    d.listed = true;
    bool opened = openInto(listedPath.text(), d);
    // Gone since the folders were last looked at: the entry has what replaces it now.
    if (!opened && d.refusal == Refusal::CannotOpen &&
        afsRegistry.followMissingFile(static_cast<std::uint32_t>(archive), entry, listedPath)) {
        d.refusal = Refusal::None;
        d.error = 0;
        d.listed = afsRegistry.replacementFor(static_cast<std::uint32_t>(archive), entry, &listedSize, &listedPath);
        if (!d.listed) return d;
        opened = openInto(listedPath.text(), d);
    }
    if (opened) {
        openedAgain(listedPath.text());
        d.previousSize = afsRegistry.exchangeSeenSize(static_cast<std::uint32_t>(archive), entry, d.size);
        return d;
    }
    d.served = Served::Archive;
    if (d.refusal == Refusal::BeingWritten) serveInsteadOfWritten(archive, entry, d, listedPath);
    return d;
}

// The decision of one noted request, made now when it is not yet: a copy of it, without
// its file.
Decision decisionFor(std::uint32_t note, std::int32_t archive, std::int32_t entry) {
    {
        DecisionLock lock;
        if (Decision copy; copyOfDecided(note, archive, entry, &copy)) return copy;
    }
    // The game's last error stays as the game's code left it.
    const DWORD gameError = GetLastError();
    PathBuffer freshPath;
    Decision fresh = decideNow(note, archive, entry, freshPath);
    Decision ended;
    Decision result;
    {
        DecisionLock lock;
        if (noteSerial != note) {
            // Another request was noted meanwhile: this one is over already.
            ended = fresh;
            result.served = Served::Archive;
        } else if (belongsToNote(decision, note, archive, entry)) {
            // Another thread decided the same request first.
            ended = fresh;
            result = decision;
        } else {
            ended = decision;
            decision = fresh;
            if (fresh.listed) decisionPath.assign(freshPath);
            result = fresh;
        }
    }
    result.file = nullptr;
    if (ended.served == Served::File && ended.file) CloseHandle(ended.file);
    SetLastError(gameError);
    return result;
}

// The same for the request noted last.
Decision currentDecision() {
    std::int32_t archive;
    std::int32_t entry;
    std::uint32_t note;
    {
        DecisionLock lock;
        archive = afsCurrentRequest.archive;
        entry = afsCurrentRequest.entry;
        note = noteSerial;
        if (archive == -1) return Decision{};
        // Decided already, as it is at every site after the first: no second look.
        if (Decision copy; copyOfDecided(note, archive, entry, &copy)) return copy;
    }
    return decisionFor(note, archive, entry);
}

} // namespace

void resetAfsCurrentRequest() {
    Decision ended;
    {
        DecisionLock lock;
        afsCurrentRequest.archive = -1;
        afsCurrentRequest.entry = -1;
        afsCurrentRequest.requestSize = 0xFFFFFFFFu;
        afsCurrentRequest.entrySize = 0xFFFFFFFFu;
        ended = decision;
        decision = Decision{};
        ++noteSerial;
    }
    if (ended.file) CloseHandle(ended.file);
}

std::uint32_t noteAfsRequest(std::int32_t archive, std::int32_t entry) {
    Decision ended;
    PathBuffer endedPath;
    std::uint32_t note;
    {
        DecisionLock lock;
        if ((decision.served == Served::Archive || decision.served == Served::File) && decision.archive == archive &&
            decision.entry == entry && decision.note == noteSerial) {
            // Another site of a request handed its size: bound to it until its event.
            afsCurrentRequest.archive = archive;
            afsCurrentRequest.entry = entry;
            return noteSerial;
        }
        ended = decision;
        // Only a refusal names its file when it ends unused.
        if (ended.refusal != Refusal::None) endedPath.assign(decisionPath);
        decision = Decision{};
        note = ++noteSerial;
        afsCurrentRequest.archive = archive;
        afsCurrentRequest.entry = entry;
    }
    if (ended.served == Served::Undecided) return note;
    const DWORD gameError = GetLastError();
    endUnused(ended, endedPath);
    SetLastError(gameError);
    return note;
}

std::uint32_t decidedAfsRequestSize(std::uint32_t note, std::int32_t archive, std::int32_t entry,
                                    std::uint32_t hostSize) {
    const Decision d = decisionFor(note, archive, entry);
    return d.served == Served::File ? d.size : hostSize;
}

std::uint32_t decidedAfsRequestSize(std::uint32_t hostSize) {
    const Decision d = currentDecision();
    return d.served == Served::File ? d.size : hostSize;
}

void* takeAfsRequestFile() {
    if (afsCurrentRequest.archive == -1) return nullptr;
    const Decision d = currentDecision();
    if (d.served == Served::Undecided || d.served == Served::Delivered) return nullptr;
    HANDLE file = nullptr;
    PathBuffer listedPath;
    {
        DecisionLock lock;
        if (!belongsToNote(decision, d.note, d.archive, d.entry)) return nullptr;
        if (decision.listed) {
            listedPath.assign(decisionPath);
            // The table's file, or the archive's entry in its place: the request is over.
            file = decision.file;
            decision = Decision{};
            ++noteSerial;
            afsCurrentRequest.archive = -1;
            afsCurrentRequest.entry = -1;
        } else {
            // The archive's entry: the request stays noted, and nothing more of it is served.
            decision.served = Served::Delivered;
        }
    }
    // The game finds the thread's last error as its event's creation left it.
    const DWORD eventError = GetLastError();
    if (d.listed) DebugLog("AfsTrace: Load %s\n", listedPath.text());
    reportDecision(d, listedPath);
    SetLastError(eventError);
    return file;
}
