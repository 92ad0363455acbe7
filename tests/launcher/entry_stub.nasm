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
    push dword [ebx + ENTRY_STUB_DONE_EVENT]
    call [ebx + ENTRY_STUB_SET_EVENT]
    test eax, eax
    jz short end_the_game
    push byte -1
    push byte 0
    lea eax, [ebx + ENTRY_STUB_GO_EVENT]
    push eax
    push byte 2
    call [ebx + ENTRY_STUB_WAIT]
    test eax, eax
    jnz short end_the_game
    push dword [ebx + ENTRY_STUB_DONE_EVENT]
    call [ebx + ENTRY_STUB_CLOSE_HANDLE]
    push dword [ebx + ENTRY_STUB_GO_EVENT]
    call [ebx + ENTRY_STUB_CLOSE_HANDLE]
    push dword [ebx + ENTRY_STUB_LAUNCHER]
    call [ebx + ENTRY_STUB_CLOSE_HANDLE]
    popad
    popfd
    ret
end_the_game:
    push byte ENTRY_STUB_ENDED_GAME_EXIT_CODE
    push byte -1
    call [ebx + ENTRY_STUB_TERMINATE]
    ud2
