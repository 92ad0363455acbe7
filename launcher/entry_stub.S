// The entry stub (see entry_stub.h). Copied into the game at the start of a block whose data
// follows the code; it reaches the data through its own address, so it runs wherever the
// block lies. Every general register and the flags are as the entry point got them when the
// stub returns into it, ESP included.
.intel_syntax noprefix
#include "entry_stub.h"

.text
.globl _kelmoraEntryStub
.globl _kelmoraEntryStubEnd
.p2align 4
_kelmoraEntryStub:
    push eax                                    // the slot for the entry's address
    pushfd
    pushad
    cld
    call .LblockBase
.LblockBase:
    pop ebx
    sub ebx, OFFSET .LblockBase - _kelmoraEntryStub
    mov eax, [ebx + ENTRY_STUB_ENTRY]
    mov [esp + 36], eax                         // above the 32 bytes of pushad and the flags
    lea eax, [ebx + ENTRY_STUB_PATH]
    push eax
    call dword ptr [ebx + ENTRY_STUB_LOAD_LIBRARY]
    mov [ebx + ENTRY_STUB_MODULE], eax
    call dword ptr [ebx + ENTRY_STUB_GET_LAST_ERROR]
    mov [ebx + ENTRY_STUB_ERROR], eax
    push dword ptr [ebx + ENTRY_STUB_DONE_EVENT]
    call dword ptr [ebx + ENTRY_STUB_SET_EVENT]
    test eax, eax
    jz .LendTheGame
    push -1                                     // no time limit: the launcher decides
    push 0                                      // the first of go and the launcher's end
    lea eax, [ebx + ENTRY_STUB_GO_EVENT]
    push eax
    push 2
    call dword ptr [ebx + ENTRY_STUB_WAIT]
    test eax, eax                               // 0: go; 1: the launcher ended; or failed
    jnz .LendTheGame
    push dword ptr [ebx + ENTRY_STUB_DONE_EVENT]
    call dword ptr [ebx + ENTRY_STUB_CLOSE_HANDLE]
    push dword ptr [ebx + ENTRY_STUB_GO_EVENT]
    call dword ptr [ebx + ENTRY_STUB_CLOSE_HANDLE]
    push dword ptr [ebx + ENTRY_STUB_LAUNCHER]
    call dword ptr [ebx + ENTRY_STUB_CLOSE_HANDLE]
    popad
    popfd
    ret                                         // into the entry, whose bytes are back
.LendTheGame:
    push ENTRY_STUB_ENDED_GAME_EXIT_CODE
    push -1                                     // this process
    call dword ptr [ebx + ENTRY_STUB_TERMINATE]
    ud2                                         // never reached
_kelmoraEntryStubEnd:
