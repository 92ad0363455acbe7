// The ten archive hook stubs. Each performs the host instructions its site covers, so the
// host code around the site runs as before, and keeps every register and flag the host
// does not expect to change; the handlers' work runs inside CALL_HANDLER.
// Call-site stubs return to the host's jump to the site's end; jump-site stubs jump back
// through a memory operand, so the stubs work wherever the plug-in is loaded.
.intel_syntax noprefix
#include "patch/host.h"
#include "patch/stub_frame.inc"
#include "afs/afs_request.h"

.section .rdata
.p2align 2
traceRoutine:           .long HOST_TRACE_ROUTINE
traceJumpContinue:      .long HOST_TRACE_JUMP_CONTINUE
requestSizeContinue:    .long HOST_REQUEST_SIZE_CONTINUE
entrySizeContinue:      .long HOST_ENTRY_SIZE_CONTINUE
storeEntrySizeContinue: .long HOST_STORE_ENTRY_SIZE_CONTINUE
readLimitContinue:      .long HOST_READ_LIMIT_CONTINUE
loadAfsContinue:        .long HOST_LOAD_AFS_CONTINUE

.text

// Read issue (call site): mov ecx,[esi+0x34]; push ecx; call eax; add esp,4;
// mov dword [esi+4],0. The request is redirected first; afterwards every register and
// flag is as it was at the site (the routine's result is not passed on).
STUB_ENTRY hookReadIssue
    CALL_HANDLER _afsRedirectRead
    pushfd
    pushad
    mov ecx, [esi + HOST_READ_OBJECT_REQUEST]
    push ecx
    call eax
    add esp, 4
    mov esi, [esp + 4]                  // ESI as saved by pushad
    mov dword ptr [esi + HOST_READ_OBJECT_CLEARED], 0
    popad
    popfd
    ret

// Trace call (call site): push eax; push ecx; call HOST_TRACE_ROUTINE; add esp,8.
STUB_ENTRY hookTraceCall
    push eax
    push ecx
    CALL_HANDLER _afsNoteTraceCall
    call dword ptr [traceRoutine]
    // The host's "add esp, 8" sets the flags from its stack pointer, which lies one slot
    // above ours (our return address): repeat that addition on a copy of it, in the
    // argument slot the routine no longer needs, then drop the arguments with lea.
    mov [esp + 4], esp
    add dword ptr [esp + 4], 4
    add dword ptr [esp + 4], 8
    lea esp, [esp + 8]
    ret

// Trace jump (jump site): mov eax,[esi+0xAC].
STUB_ENTRY hookTraceJump
    mov eax, [esi + HOST_TRACE_JUMP_ENTRY_FIELD]
    CALL_HANDLER _afsNoteTraceJump
    jmp dword ptr [traceJumpContinue]

// Event creation (call site): CreateEventA(no attributes, manual reset, not signalled,
// no name). The replacement file is opened with the new event in EAX.
STUB_ENTRY hookOpenOnEvent
    push 0                              // name
    push 0                              // initial state
    push 1                              // manual reset
    push 0                              // security attributes
    call dword ptr [__imp__CreateEventA@16]
    CALL_HANDLER _afsOpenOnEvent
    ret

// Event release (call site): push eax; call ebx; mov [edi+0x27C],esi; mov ecx,edi.
// The replacement file recorded under the event is closed first.
STUB_ENTRY hookCloseOnEvent
    CALL_HANDLER _afsCloseOnEvent
    push eax
    call ebx                            // removes its own argument
    mov [edi + HOST_RELEASE_OWNER_FIELD], esi
    mov ecx, edi
    ret

// Request size (jump site): add eax,0x7FF, on the possibly replaced size.
STUB_ENTRY hookRequestSize
    CALL_HANDLER _afsRequestSize
    add eax, HOST_REQUEST_SIZE_PADDING
    jmp dword ptr [requestSizeContinue]

// Entry size (jump site): mov ecx,[esi+edi*4+0x11C], then the possibly replaced size.
STUB_ENTRY hookEntrySize
    mov ecx, [esi + edi*4 + HOST_ENTRY_SIZE_TABLE]
    CALL_HANDLER _afsEntrySize
    jmp dword ptr [entrySizeContinue]

// Store of the entry size (jump site): mov eax,[esp+0x24]; mov [eax],edx, with EDX
// taken from the size the entry-size hook handed back.
STUB_ENTRY hookStoreEntrySize
    mov eax, [esp + HOST_STORE_RESULT_STACK_SLOT]
    mov edx, [_afsCurrentRequest + AFS_REQUEST_ENTRY_SIZE]
    mov [eax], edx
    jmp dword ptr [storeEntrySizeContinue]

// Read limit (jump site): mov [edx+8],eax; mov [edi],eax, with the largest limit, so a
// replacement of any size is read in full.
STUB_ENTRY hookReadLimit
    mov eax, HOST_READ_LIMIT_VALUE
    mov [edx + HOST_READ_LIMIT_FIELD], eax
    mov [edi], eax
    jmp dword ptr [readLimitContinue]

// Archive filing (jump site): mov [HOST_ARCHIVE_OBJECT_TABLE+ebx*4],esi, then the load notification.
STUB_ENTRY hookLoadAfs
    mov [HOST_ARCHIVE_OBJECT_TABLE + ebx*4], esi
    CALL_HANDLER _afsLoadAfs
    jmp dword ptr [loadAfsContinue]
