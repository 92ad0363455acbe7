// The ten archive hook stubs (afs_stubs.S) and the C++ handlers they call with the saved
// host registers. A handler changes a host register by writing the frame.
#ifndef KELMORA_AFS_AFS_STUBS_H
#define KELMORA_AFS_AFS_STUBS_H
#include "patch/host_registers.h"

extern "C" {
// Entered from the host's code; never called from C++.
void hookReadIssue();
void hookTraceCall();
void hookTraceJump();
void hookOpenOnEvent();
void hookCloseOnEvent();
void hookRequestSize();
void hookEntrySize();
void hookStoreEntrySize();
void hookReadLimit();
void hookLoadAfs();

void afsRedirectRead(HostRegisters* registers);     // ESI: the read object
void afsNoteTraceCall(HostRegisters* registers);    // ECX archive, EAX entry
void afsNoteTraceJump(HostRegisters* registers);    // EBX archive, EDI entry
void afsOpenOnEvent(HostRegisters* registers);      // EAX: the new event
void afsCloseOnEvent(HostRegisters* registers);     // EAX: the event being released
void afsRequestSize(HostRegisters* registers);      // ECX descriptor, EAX size -> EAX size
void afsEntrySize(HostRegisters* registers);        // ECX size -> ECX size
void afsLoadAfs(HostRegisters* registers);          // EBX number, EAX name text

}

#endif
