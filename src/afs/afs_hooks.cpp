// The read hooks' work: noting the game's request, handing it the replacement's size,
// opening the replacement file with the read's event, pointing the read at that file and
// closing it with the event. The stubs (afs_stubs.S) save and restore the host's state
// around every handler.
#include "afs/afs_hooks.h"

#include "afs/afs_handle_map.h"
#include "afs/afs_patch_table.h"
#include "afs/afs_registry.h"
#include "afs/afs_request.h"
#include "afs/afs_stubs.h"
#include "core/debug_log.h"
#include "core/path_buffer.h"
#include "patch/host.h"
#include "patch/host_code.h"
#include "patch/host_patcher.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

AfsCurrentRequest afsCurrentRequest = {{-1}, {-1}, {0xFFFFFFFFu}, {0xFFFFFFFFu}};

namespace {

// The request being served, as decided by the first hook that hands the game a size for it:
// every later hook of the request follows that decision, so that the game gets either the
// replacement file whole or the archive's entry whole, never the one's bytes with the
// other's size. The replacement is opened at the decision, its size checked against the
// one the scan took, and kept for the read's event: once open it can be deleted or renamed
// without harm to the read.
struct ServedRequest {
    std::atomic<std::int32_t> archive{-1};
    std::atomic<std::int32_t> entry{-1};
    std::atomic<bool> replaced{false};
    std::atomic<std::uint32_t> size{0};
    std::atomic<HANDLE> file{nullptr}; // owned by whoever exchanges it out
};
ServedRequest servedRequest;

void closeUnusedServedFile() {
    if (HANDLE file = servedRequest.file.exchange(nullptr)) CloseHandle(file);
}

} // namespace

void resetAfsCurrentRequest() {
    afsCurrentRequest.archive = -1;
    afsCurrentRequest.entry = -1;
    afsCurrentRequest.requestSize = 0xFFFFFFFFu;
    afsCurrentRequest.entrySize = 0xFFFFFFFFu;
    closeUnusedServedFile();
    servedRequest.archive = -1;
    servedRequest.entry = -1;
    servedRequest.replaced = false;
}

namespace {

template <typename T> T& hostField(std::uint32_t address, std::uint32_t offset) {
    return *reinterpret_cast<T*>(static_cast<std::uintptr_t>(address + offset));
}

void noteRequest(std::uint32_t archive, std::uint32_t entry) {
    afsCurrentRequest.archive = static_cast<std::int32_t>(archive);
    afsCurrentRequest.entry = static_cast<std::int32_t>(entry);
}

void traceRequest(std::uint32_t archive, std::uint32_t entry) {
    if (!debugLogOn()) return;
    char name[AfsRegistry::kNameCapacity + 1];
    afsRegistry.copyArchiveName(archive, name);
    DebugLog("AfsTrace: Load %s:%d\n", name, static_cast<int>(entry));
}

// The replacement opened for reading, if it is still the file the scan took: it opens with
// the game's sharing and has the size the game is handed. Otherwise the log says why, every
// time, and the result is INVALID_HANDLE_VALUE.
HANDLE openUnchangedReplacement(const PathBuffer& path, std::uint32_t scannedSize) {
    HANDLE file = static_cast<HANDLE>(openReplacementFile(path.text()));
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DebugLog("AfsTrace: Cannot open %s (error %lu), the archive's entry is read\n", path.text(),
                 static_cast<unsigned long>(error));
        return INVALID_HANDLE_VALUE;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart != static_cast<LONGLONG>(scannedSize)) {
        const unsigned long now = size.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFFul : static_cast<unsigned long>(size.QuadPart);
        DebugLog("AfsTrace: %s changed since the archive was loaded (%lu bytes, not %lu), the archive's entry is read\n",
                 path.text(), now, static_cast<unsigned long>(scannedSize));
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Decides the request afresh; gives the size to hand the game. The thread's last error is
// left as the game's code left it.
std::uint32_t decideRequest(std::int32_t archive, std::int32_t entry, std::uint32_t hostSize) {
    const DWORD gameError = GetLastError();
    closeUnusedServedFile();
    servedRequest.replaced = false;
    servedRequest.archive = archive;
    servedRequest.entry = entry;
    std::uint32_t handed = hostSize;
    std::uint32_t size = 0;
    PathBuffer path;
    if (afsRegistry.replacementFor(static_cast<std::uint32_t>(archive), entry, &size, &path)) {
        HANDLE file = openUnchangedReplacement(path, size);
        if (file != INVALID_HANDLE_VALUE) {
            servedRequest.size = size;
            // Another thread's decision in between may have left a file: it goes.
            if (HANDLE unused = servedRequest.file.exchange(file)) CloseHandle(unused);
            servedRequest.replaced = true;
            handed = size;
        }
    }
    SetLastError(gameError);
    return handed;
}

bool isServed(std::int32_t archive, std::int32_t entry) {
    return servedRequest.archive == archive && servedRequest.entry == entry;
}

} // namespace

extern "C" void afsNoteTraceCall(HostRegisters* registers) {
    noteRequest(registers->ecx, registers->eax);
    traceRequest(registers->ecx, registers->eax);
}

extern "C" void afsNoteTraceJump(HostRegisters* registers) {
    noteRequest(registers->ebx, registers->edi);
    traceRequest(registers->ebx, registers->edi);
}

extern "C" void afsRequestSize(HostRegisters* registers) {
    // The first size the game takes for a request: the decision is made here.
    const std::uint32_t descriptor = registers->ecx;
    const std::uint32_t archive = hostField<std::uint32_t>(descriptor, HOST_DESCRIPTOR_ARCHIVE);
    const std::uint32_t entry = hostField<std::uint32_t>(descriptor, HOST_DESCRIPTOR_ENTRY);
    noteRequest(archive, entry);
    const std::uint32_t size =
        decideRequest(static_cast<std::int32_t>(archive), static_cast<std::int32_t>(entry), registers->eax);
    afsCurrentRequest.requestSize = size;
    registers->eax = size;
}

extern "C" void afsEntrySize(HostRegisters* registers) {
    const std::int32_t archive = afsCurrentRequest.archive;
    const std::int32_t entry = afsCurrentRequest.entry;
    std::uint32_t size = registers->ecx;
    if (!isServed(archive, entry))
        size = decideRequest(archive, entry, size);
    else if (servedRequest.replaced)
        size = servedRequest.size;
    afsCurrentRequest.entrySize = size;
    registers->ecx = size;
}

extern "C" void afsOpenOnEvent(HostRegisters* registers) {
    const std::int32_t archive = afsCurrentRequest.archive;
    const std::int32_t entry = afsCurrentRequest.entry;
    if (archive == -1) return;
    HANDLE file = nullptr;
    if (isServed(archive, entry)) {
        // The game was handed the archive's own size: its read stays the archive's.
        if (!servedRequest.replaced) return;
        file = servedRequest.file.exchange(nullptr);
        servedRequest.archive = -1;
        servedRequest.entry = -1;
    }
    // The game finds the thread's last error as its event's creation left it, whatever the
    // opening and the messages did to it.
    const DWORD eventError = GetLastError();
    std::uint32_t size = 0;
    PathBuffer path;
    if (!afsRegistry.replacementFor(static_cast<std::uint32_t>(archive), entry, &size, &path)) {
        if (file) CloseHandle(file);
        SetLastError(eventError);
        return;
    }
    DebugLog("AfsTrace: Load %s\n", path.text());
    // A request no size hook decided is opened here, under the same checks.
    if (!file) file = openUnchangedReplacement(path, size);
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(registers->eax));
    // Without a file nothing is recorded: the game's read goes to the archive as it built it.
    if (file != INVALID_HANDLE_VALUE && !afsHandleMap.record(event, file)) {
        CloseHandle(file);
        DebugLog("AfsTrace: Cannot keep %s open, the archive's entry is read\n", path.text());
    }
    SetLastError(eventError);
    afsCurrentRequest.archive = -1;
    afsCurrentRequest.entry = -1;
}

extern "C" void afsRedirectRead(HostRegisters* registers) {
    const std::uint32_t object = registers->esi;
    if (hostField<std::uint32_t>(object, HOST_READ_OBJECT_ROUTINE) != HOST_DIRECT_READ_ROUTINE) return;
    const std::uint32_t request = hostField<std::uint32_t>(object, HOST_READ_OBJECT_REQUEST);
    HANDLE event = hostField<HANDLE>(request, HOST_REQUEST_EVENT);
    HANDLE file = afsHandleMap.lookup(event);
    if (!file) return;
    // The file is read in order from its start, whatever position of the entry the game
    // asked for: every read through it ends where the next one begins.
    hostField<HANDLE>(request, HOST_REQUEST_FILE) = file;
    const DWORD position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    hostField<std::uint32_t>(request, HOST_REQUEST_POSITION) = position;
    hostField<std::uint32_t>(request, HOST_REQUEST_POSITION_COPY) = position;
}

extern "C" void afsCloseOnEvent(HostRegisters* registers) {
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(registers->eax));
    if (HANDLE file = afsHandleMap.take(event)) CloseHandle(file);
}

extern "C" void afsLoadAfs(HostRegisters* registers) {
    onLoadAfs(static_cast<std::int32_t>(registers->ebx),
              reinterpret_cast<const char*>(static_cast<std::uintptr_t>(registers->eax)));
}

bool installAfsHooks(const PatchFolderList* folders, SiteMismatch* refused) {
    // All or nothing: a game whose code differs at any site gets no hook at all.
    if (!hostCodeMatches(host::archiveSites, refused)) return false;
    afsPatchFolders = folders;
    // In the order of the host's site table; no result is tested.
    HostPatcher::installCall(HOST_READ_ISSUE_SITE, HostPatcher::addressOf(hookReadIssue), HOST_READ_ISSUE_END);
    HostPatcher::installCall(HOST_TRACE_CALL_SITE, HostPatcher::addressOf(hookTraceCall), HOST_TRACE_CALL_END);
    HostPatcher::installJump(HOST_TRACE_JUMP_SITE, HostPatcher::addressOf(hookTraceJump),
                             HOST_TRACE_JUMP_CONTINUE - HOST_TRACE_JUMP_SITE);
    HostPatcher::installCall(HOST_OPEN_EVENT_SITE, HostPatcher::addressOf(hookOpenOnEvent), HOST_OPEN_EVENT_END);
    HostPatcher::installCall(HOST_CLOSE_EVENT_SITE, HostPatcher::addressOf(hookCloseOnEvent), HOST_CLOSE_EVENT_END);
    HostPatcher::installJump(HOST_REQUEST_SIZE_SITE, HostPatcher::addressOf(hookRequestSize),
                             HOST_REQUEST_SIZE_CONTINUE - HOST_REQUEST_SIZE_SITE);
    HostPatcher::installJump(HOST_ENTRY_SIZE_SITE, HostPatcher::addressOf(hookEntrySize),
                             HOST_ENTRY_SIZE_CONTINUE - HOST_ENTRY_SIZE_SITE);
    HostPatcher::installJump(HOST_STORE_ENTRY_SIZE_SITE, HostPatcher::addressOf(hookStoreEntrySize),
                             HOST_STORE_ENTRY_SIZE_CONTINUE - HOST_STORE_ENTRY_SIZE_SITE);
    HostPatcher::installJump(HOST_READ_LIMIT_SITE, HostPatcher::addressOf(hookReadLimit),
                             HOST_READ_LIMIT_CONTINUE - HOST_READ_LIMIT_SITE);
    HostPatcher::installJump(HOST_LOAD_AFS_SITE, HostPatcher::addressOf(hookLoadAfs),
                             HOST_LOAD_AFS_CONTINUE - HOST_LOAD_AFS_SITE);
    return true;
}
