// The site runner's way into host code and back (see site_runner.h).
#include "site_runner.h"
    .intel_syntax noprefix
    .text

// int siteRunnerEnter(SiteRunner::Context* context): switches to the host's stack, lays out
// the chosen stack values, loads every register and the flags and continues at the start
// address. Returns 1 from siteRunnerCapture, 0 from siteRunnerRecover.
    .globl _siteRunnerEnter
    .p2align 4
_siteRunnerEnter:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, [esp+20]
    mov [eax+SITE_RUN_RUNNER_ESP], esp
    mov edx, [eax+SITE_RUN_ENTRY_ESP]
    // From here on the host's stack: the chosen values around the entry ESP ...
    lea esp, [edx-SITE_RUN_FRAME_BELOW]
    lea esi, [eax+SITE_RUN_FRAME_IN]
    mov edi, esp
    mov ecx, SITE_RUN_FRAME_BYTES >> 2
    cld
    rep movsd
    // ... and just below the entry ESP what popad, popfd and ret take: the registers,
    // the flags and the start address.
    lea esp, [edx-40]
    lea esi, [eax+SITE_RUN_ENTRY_IMAGE]
    mov edi, esp
    mov ecx, 9
    rep movsd
    mov ecx, [eax+SITE_RUN_START]
    mov [edx-4], ecx
    popad
    popfd
    ret

// Planted at the continuation address. Saves the host's registers without touching its
// stack or flags, then goes back to the runner's stack.
    .globl _siteRunnerCapture
    .p2align 4
_siteRunnerCapture:
    mov [_siteRunCaptured+0], edi
    mov [_siteRunCaptured+4], esi
    mov [_siteRunCaptured+8], ebp
    mov [_siteRunCaptured+12], esp
    mov [_siteRunCaptured+16], ebx
    mov [_siteRunCaptured+20], edx
    mov [_siteRunCaptured+24], ecx
    mov [_siteRunCaptured+28], eax
    mov eax, [_siteRunActive]
    mov esp, [eax+SITE_RUN_RUNNER_ESP]
    pushfd
    pop dword ptr [_siteRunCaptured+32]
    // The host's stack around the entry ESP, as the run left it.
    mov esi, [eax+SITE_RUN_ENTRY_ESP]
    sub esi, SITE_RUN_FRAME_BELOW
    lea edi, [eax+SITE_RUN_FRAME_OUT]
    mov ecx, SITE_RUN_FRAME_BYTES >> 2
    cld
    rep movsd
    pop edi
    pop esi
    pop ebx
    pop ebp
    mov eax, 1
    ret

// Where the fault handler sends a run that faulted, with ESP back at the runner's frame.
    .globl _siteRunnerRecover
    .p2align 4
_siteRunnerRecover:
    cld
    pop edi
    pop esi
    pop ebx
    pop ebp
    xor eax, eax
    ret
