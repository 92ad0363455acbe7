; The instructions that the game holds at each site the plug-in patches, as the game's code
; performs them. Run through the C preprocessor with patch/host.h (for the addresses), then
; assembled by nasm into a flat file of records:
;   32-bit site address, 32-bit length, then the site's bytes as assembled at that address.
; The test host_code compares these bytes with the code texts of patch/host.h.
#include "patch/host.h"

bits 32

%macro site 2
section site_%1 vstart=(%2 - 8) align=1
    dd %2, end_%1 - %2
%endmacro

; --- Archive read path and loading, in the order the hooks are written -------------------

site read_issue, HOST_READ_ISSUE_SITE
    mov ecx, [esi + HOST_READ_OBJECT_REQUEST]
    push ecx
    call eax
    add esp, 4
    mov dword [esi + HOST_READ_OBJECT_CLEARED], 0
end_read_issue:

site trace_call, HOST_TRACE_CALL_SITE
    push eax
    push ecx
    call HOST_TRACE_ROUTINE
    add esp, 8
end_trace_call:

site trace_jump, HOST_TRACE_JUMP_SITE
    mov eax, [esi + HOST_TRACE_JUMP_ENTRY_FIELD]
end_trace_jump:

; CreateEventA (no security attributes, manual reset, not signalled, no name) through the
; executable's import slot, whose address the build of the game decides: assembled as 0.
site open_event, HOST_OPEN_EVENT_SITE
    push byte 0
    push byte 0
    push byte 1
    push byte 0
    call [dword 0]
end_open_event:

site close_event, HOST_CLOSE_EVENT_SITE
    push eax
    call ebx
    mov [edi + HOST_RELEASE_OWNER_FIELD], esi
    mov ecx, edi
end_close_event:

site request_size, HOST_REQUEST_SIZE_SITE
    add eax, HOST_REQUEST_SIZE_PADDING
end_request_size:

site entry_size, HOST_ENTRY_SIZE_SITE
    mov ecx, [esi + 4*edi + HOST_ENTRY_SIZE_TABLE]
end_entry_size:

site store_entry_size, HOST_STORE_ENTRY_SIZE_SITE
    mov eax, [esp + HOST_STORE_RESULT_STACK_SLOT]
    mov [eax], edx
end_store_entry_size:

site read_limit, HOST_READ_LIMIT_SITE
    mov [edx + HOST_READ_LIMIT_FIELD], eax
    mov [edi], eax
end_read_limit:

site load_afs, HOST_LOAD_AFS_SITE
    mov [HOST_ARCHIVE_OBJECT_TABLE + 4*ebx], esi
end_load_afs:

; --- Exhibition jump sites ----------------------------------------------------------------

site capture, HOST_CAPTURE_SITE
    sub eax, HOST_CAPTURE_SUBTRAHEND
end_capture:

site substitute, HOST_SUBSTITUTE_SITE
    mov ecx, [esi + HOST_SUBSTITUTE_ECX_FIELD]
end_substitute:
