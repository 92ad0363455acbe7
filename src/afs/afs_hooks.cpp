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
#include "patch/host_patcher.h"

#include <windows.h>

#include <cstdint>

AfsCurrentRequest afsCurrentRequest = {{-1}, {-1}, {0xFFFFFFFFu}, {0xFFFFFFFFu}};

void resetAfsCurrentRequest() {
    afsCurrentRequest.archive = -1;
    afsCurrentRequest.entry = -1;
    afsCurrentRequest.requestSize = 0xFFFFFFFFu;
    afsCurrentRequest.entrySize = 0xFFFFFFFFu;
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
    if (!consoleEnabled && !logEnabled) return;
    char name[AfsRegistry::kNameCapacity + 1];
    afsRegistry.copyArchiveName(archive, name);
    DebugLog("AfsTrace: Load %s:%d\n", name, static_cast<int>(entry));
}

// The replacement size of the current request, when it has one.
bool currentReplacementSize(std::uint32_t* size) {
    const std::int32_t archive = afsCurrentRequest.archive;
    const std::int32_t entry = afsCurrentRequest.entry;
    return afsRegistry.replacementFor(static_cast<std::uint32_t>(archive), entry, size, nullptr);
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
    const std::uint32_t descriptor = registers->ecx;
    noteRequest(hostField<std::uint32_t>(descriptor, HOST_DESCRIPTOR_ARCHIVE),
                hostField<std::uint32_t>(descriptor, HOST_DESCRIPTOR_ENTRY));
    std::uint32_t size = registers->eax;
    currentReplacementSize(&size);
    afsCurrentRequest.requestSize = size;
    registers->eax = size;
}

extern "C" void afsEntrySize(HostRegisters* registers) {
    std::uint32_t size = registers->ecx;
    currentReplacementSize(&size);
    afsCurrentRequest.entrySize = size;
    registers->ecx = size;
}

extern "C" void afsOpenOnEvent(HostRegisters* registers) {
    const std::int32_t archive = afsCurrentRequest.archive;
    const std::int32_t entry = afsCurrentRequest.entry;
    if (archive == -1) return;
    std::uint32_t size = 0;
    PathBuffer path;
    if (!afsRegistry.replacementFor(static_cast<std::uint32_t>(archive), entry, &size, &path))
        return;

    // The game finds the thread's last error as its event's creation left it, whatever the
    // opening and the messages did to it.
    const DWORD eventError = GetLastError();
    // Others may read, write and delete the file meanwhile, and only an existing file is
    // opened, so that a replacement deleted since the scan is not created empty.
    HANDLE file = openReplacementFile(path.text());
    const DWORD openError = GetLastError();
    DebugLog("AfsTrace: Load %s\n", path.text());
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(registers->eax));
    if (file == INVALID_HANDLE_VALUE) {
        // Nothing is recorded: the game's read goes to the archive as the game built it.
        DebugLog("AfsTrace: Cannot open %s (error %lu), the archive's entry is read\n",
                 path.text(), static_cast<unsigned long>(openError));
    } else if (!afsHandleMap.record(event, file)) {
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

void installAfsHooks(const PatchFolderList* folders) {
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
}
