// The host routines of the stand-in image. The image holds a jump at each routine's host
// address to the entry below, which keeps the host's calling convention and hands the call
// to the recorder in host_image.cpp.
#include "host_image.h"
    .intel_syntax noprefix
    .text

// 0xF94970: cdecl (archive, entry) -> eax. Leaves fixed values in ECX and EDX, as any cdecl
// routine may change them; keeps the flags and the other registers.
    .globl _standinTraceRoutine
    .p2align 4
_standinTraceRoutine:
    pushfd
    // [esp+8] = archive, [esp+12] = entry
    push dword ptr [esp+12]
    push dword ptr [esp+12]
    cld
    call _recordTraceRoutineCall
    add esp, 8
    mov ecx, STANDIN_TRACE_ROUTINE_ECX
    mov edx, STANDIN_TRACE_ROUTINE_EDX
    popfd
    ret

// 0xFD9560: ECX and seven stack arguments, removed here. EAX = 1, fixed values in ECX and
// EDX; keeps the flags and the other registers.
    .globl _standinCategoryRoutine
    .p2align 4
_standinCategoryRoutine:
    pushfd
    pushad
    // [esp+36] = return address, [esp+40] = first argument
    lea eax, [esp+40]
    push eax
    push ecx
    cld
    call _recordCategoryRoutineCall
    add esp, 8
    popad
    popfd
    mov eax, 1
    mov ecx, STANDIN_CATEGORY_ROUTINE_ECX
    mov edx, STANDIN_CATEGORY_ROUTINE_EDX
    ret 28

// The game's CreateEventA slot (createEventSlot) holds this entry's address, which the
// linker fixes, and the entry goes on through this program's import of CreateEventA: the
// stack, the registers and the flags reach CreateEventA as the game's call left them.
    .globl _standinCreateEvent
    .p2align 4
_standinCreateEvent:
    jmp dword ptr [__imp__CreateEventA@16]
