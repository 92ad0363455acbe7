; The launcher's entry stub as its instructions are meant, assembled by nasm after the C
; preprocessor (for the data offsets of launcher/entry_stub.h). The test entry_stub compares
; these bytes with the stub the launcher copies into the game.
#include "entry_stub.h"

bits 32

stub:
    push eax
    pushfd
    pushad
    cld
    call block_base
block_base:
    pop ebx
    sub ebx, strict dword (block_base - stub)
    mov eax, [ebx + ENTRY_STUB_ENTRY]
    mov [esp + 36], eax
    lea eax, [ebx + ENTRY_STUB_PATH]
    push eax
    call [ebx + ENTRY_STUB_LOAD_LIBRARY]
    mov [ebx + ENTRY_STUB_MODULE], eax
    call [ebx + ENTRY_STUB_GET_LAST_ERROR]
    mov [ebx + ENTRY_STUB_ERROR], eax
    push byte 0
    push byte -1
    push dword [ebx + ENTRY_STUB_GO_EVENT]
    push dword [ebx + ENTRY_STUB_DONE_EVENT]
    call [ebx + ENTRY_STUB_SIGNAL_AND_WAIT]
    push dword [ebx + ENTRY_STUB_DONE_EVENT]
    call [ebx + ENTRY_STUB_CLOSE_HANDLE]
    push dword [ebx + ENTRY_STUB_GO_EVENT]
    call [ebx + ENTRY_STUB_CLOSE_HANDLE]
    popad
    popfd
    ret
