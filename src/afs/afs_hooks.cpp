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
#include "patch/module_record.h"
#include "patch/patch_plan.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

template <typename T> T& hostField(std::uint32_t address, std::uint32_t offset) {
    return *reinterpret_cast<T*>(static_cast<std::uintptr_t>(address + offset));
}

void traceRequest(std::uint32_t archive, std::uint32_t entry) {
    if (!debugLogOn()) return;
    char name[AfsRegistry::kNameCapacity + 1];
    afsRegistry.copyArchiveName(archive, name);
    DebugLog("AfsTrace: Load %s:%d\n", name, static_cast<int>(entry));
}

void noteRequest(std::uint32_t archive, std::uint32_t entry) {
    noteAfsRequest(static_cast<std::int32_t>(archive), static_cast<std::int32_t>(entry));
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
    // The request is the descriptor's, whatever other threads noted meanwhile.
    const std::uint32_t descriptor = registers->ecx;
    const auto archive = static_cast<std::int32_t>(hostField<std::uint32_t>(descriptor, HOST_DESCRIPTOR_ARCHIVE));
    const auto entry = static_cast<std::int32_t>(hostField<std::uint32_t>(descriptor, HOST_DESCRIPTOR_ENTRY));
    const std::uint32_t note = noteAfsRequest(archive, entry);
    const std::uint32_t size = decidedAfsRequestSize(note, archive, entry, registers->eax);
    afsCurrentRequest.requestSize = size;
    registers->eax = size;
}

extern "C" void afsEntrySize(HostRegisters* registers) {
    const std::uint32_t size = decidedAfsRequestSize(registers->ecx);
    afsCurrentRequest.entrySize = size;
    registers->ecx = size;
}

extern "C" void afsOpenOnEvent(HostRegisters* registers) {
    HANDLE file = static_cast<HANDLE>(takeAfsRequestFile());
    if (!file) return;
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(registers->eax));
    // Without a file nothing is recorded: the game's read goes to the archive as it built it.
    if (!afsHandleMap.record(event, file)) {
        const DWORD eventError = GetLastError();
        CloseHandle(file);
        DebugLog("AfsTrace: Cannot keep a replacement open, the archive's entry is read\n");
        SetLastError(eventError);
    }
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

const PatchPlan& archivePlan() {
    // In the order of the host's site table.
    static const PatchPlace places[] = {
        callPlace(HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, HOST_READ_ISSUE_CODE, stubAddress(hookReadIssue)),
        callPlace(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, HOST_TRACE_CALL_CODE, stubAddress(hookTraceCall)),
        jumpPlace(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, HOST_TRACE_JUMP_CODE, stubAddress(hookTraceJump)),
        callPlace(HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END, HOST_OPEN_EVENT_CODE, stubAddress(hookOpenOnEvent)),
        callPlace(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, HOST_CLOSE_EVENT_CODE, stubAddress(hookCloseOnEvent)),
        jumpPlace(HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, HOST_REQUEST_SIZE_CODE,
                  stubAddress(hookRequestSize)),
        jumpPlace(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, HOST_ENTRY_SIZE_CODE, stubAddress(hookEntrySize)),
        jumpPlace(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, HOST_STORE_ENTRY_SIZE_CODE,
                  stubAddress(hookStoreEntrySize)),
        jumpPlace(HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE, HOST_READ_LIMIT_CODE, stubAddress(hookReadLimit)),
        jumpPlace(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, HOST_LOAD_AFS_CODE, stubAddress(hookLoadAfs)),
    };
    static const PatchPlan plan = planOf(places);
    return plan;
}

bool installAfsHooks(std::unique_ptr<PatchFolderList> folders, PlanResult* result) {
    // The list the load hook reads for the rest of the process.
    static std::unique_ptr<PatchFolderList> kept;
    if (!installAfsHooks(folders.get(), result)) return false;
    kept = std::move(folders);
    return true;
}

bool installAfsHooks(const PatchFolderList* folders, PlanResult* result) {
    // All or nothing: every site is compared first, and a write that fails undoes the others.
    afsPatchFolders = folders;
    const PlanResult applied = applyPatchPlan(archivePlan());
    if (!applied.written()) afsPatchFolders = nullptr;
    if (result) *result = applied;
    return applied.written();
}

namespace {

SetUpOutcome setUpAfsPatch(ModuleRequest& request) {
    SetUpOutcome outcome;
    installAfsHooks(std::move(request.folders), &outcome.plan);
    return outcome;
}

} // namespace

const KelmoraModule afsPatchModule = {
    "AFSPatch", "LoadAfsHook", archivePlan, true, false, ModuleInput::PatchFolders, setUpAfsPatch, false, nullptr,
};
