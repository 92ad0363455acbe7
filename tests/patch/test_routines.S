// Routines that host code calls through a register in the tests (see patch_test_support.h).
#include "patch_test_support.h"
    .intel_syntax noprefix
    .text

    .globl _testReadRoutine
    .p2align 4
_testReadRoutine:
    pushfd
    mov eax, [esp+8]
    mov [_testReadRoutineArgument], eax
    add dword ptr [_testReadRoutineCalls], 1
    popfd
    mov eax, TEST_READ_RESULT
    ret

    .globl _testReleaseRoutine
    .p2align 4
_testReleaseRoutine:
    pushfd
    mov eax, [esp+8]
    mov [_testReleaseRoutineArgument], eax
    add dword ptr [_testReleaseRoutineCalls], 1
    popfd
    mov eax, TEST_RELEASE_RESULT
    ret 4
