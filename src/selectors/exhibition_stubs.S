// The exhibition category stubs, entered from host code.
//
// List stubs (entered by the calls planted over the host's list code): hand every row of
// one list to the host's category routine, with ECX as the host had it at the site and
// every register and the flags saved around each call. On return every register and the
// flags are as at the site, except EDI, which holds the host's ECX (as the replaced code
// left it).
//
// Jump stubs: perform the replaced instructions with the plug-in's change and jump back.
.intel_syntax noprefix
#include "patch/host.h"
#include "patch/stub_frame.inc"
#include "selectors/exhibition_state.h"

    .data
    .p2align 2
categoryRoutineAddress:   .long HOST_CATEGORY_ROUTINE
captureContinueAddress:   .long HOST_CAPTURE_CONTINUE
modeContinueAddress:      .long HOST_MODE_CONTINUE
substituteContinueAddress: .long HOST_SUBSTITUTE_CONTINUE

    .text

// One list: count rows from the first (row 0 for the nation list, the row after the
// nation rows for the league list), handed with the given list kind.
.macro LIST_STUB name, count, kind
STUB_ENTRY \name
    mov edi, ecx
    pushfd
    pushad
    .if \kind == EXHIBITION_LIST_NATION
    xor eax, eax
    .else
    mov eax, dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_NATION_COUNT]
    .endif
    mov dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_CURSOR], eax
    push dword ptr [_exhibitionCategoryState + \count]   // calls left
1:
    cmp dword ptr [esp], 0
    jle 2f
    pushfd
    pushad
    mov eax, dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_CURSOR]
    mov edx, eax
    shl edx, 4                                           // EXHIBITION_ROW_SIZE
    add edx, offset _exhibitionCategoryState
    push dword ptr [edx + EXHIBITION_ROW_ICON]
    push dword ptr [edx + EXHIBITION_ROW_TEXT]
    push 0
    push dword ptr [edx + EXHIBITION_ROW_TEAM_COUNT]
    push dword ptr [edx + EXHIBITION_ROW_TEAM_IDS]
    push \kind
    push eax
    mov ecx, edi
    call dword ptr [categoryRoutineAddress]              // removes its seven arguments
    popad
    popfd
    inc dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_CURSOR]
    dec dword ptr [esp]
    jmp 1b
2:
    add esp, 4
    popad
    popfd
    ret
.endm

LIST_STUB exhibitionNationListStub, EXHIBITION_STATE_NATION_COUNT, EXHIBITION_LIST_NATION
LIST_STUB exhibitionLeagueListStub, EXHIBITION_STATE_LEAGUE_COUNT, EXHIBITION_LIST_LEAGUE

// Site HOST_CAPTURE_SITE (5 bytes): remember EAX, then the replaced subtraction; its flags stand.
STUB_ENTRY exhibitionCaptureStub
    mov dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_CAPTURED], eax
    sub eax, HOST_CAPTURE_SUBTRAHEND
    jmp dword ptr [captureContinueAddress]

// Site HOST_MODE_SITE (7 bytes): EBP = 1, then the replaced subtraction; its flags stand.
STUB_ENTRY exhibitionModeStub
    mov ebp, 1
    sub eax, 2
    jmp dword ptr [modeContinueAddress]

// Site HOST_SUBSTITUTE_SITE (6 bytes): EAX equal to the captured value becomes 399 (and the captured
// value 0), then the replaced load of ECX. The flags and the stack are left untouched:
// the comparison is done without flags in ECX, which the replaced load overwrites anyway
// (ECX = EAX + ~captured + 1 = EAX - captured; jecxz reads no flags).
STUB_ENTRY exhibitionSubstituteStub
    mov ecx, dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_CAPTURED]
    not ecx
    lea ecx, [eax + ecx + 1]
    jecxz 1f
    jmp 2f
1:
    mov eax, HOST_SUBSTITUTE_VALUE
    mov dword ptr [_exhibitionCategoryState + EXHIBITION_STATE_CAPTURED], 0
2:
    mov ecx, dword ptr [esi + HOST_SUBSTITUTE_ECX_FIELD]
    jmp dword ptr [substituteContinueAddress]
