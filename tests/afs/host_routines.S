// Host routines for the site tests: the routine behind EAX at the read issue site (cdecl,
// one argument) and the one behind EBX at the release site (stdcall, one argument). Each
// hands its argument to a C++ recorder, keeps the flags and leaves fixed values in the
// registers a routine may change, so that two runs of a site can be compared exactly.
.intel_syntax noprefix
.text

.globl _testReadRoutine
.p2align 4
_testReadRoutine:
    pushfd
    push dword ptr [esp + 8]
    cld
    call _recordReadRoutineCall         // eax = its result
    add esp, 4
    popfd
    mov ecx, 0xC3C3C3C3
    mov edx, 0xD3D3D3D3
    ret

.globl _testReleaseRoutine
.p2align 4
_testReleaseRoutine:
    pushfd
    push dword ptr [esp + 8]
    cld
    call _recordReleaseRoutineCall
    add esp, 4
    popfd
    mov eax, 1
    mov ecx, 0xC4C4C4C4
    mov edx, 0xD4D4D4D4
    ret 4
