// A stub that does nothing but the save/restore frame every archive hook stub wraps around
// its handler, entered by a call: what each hooked site costs beyond its handler's work.
.intel_syntax noprefix
#include "patch/stub_frame.inc"

.text
STUB_ENTRY benchFrameOnlyStub
    CALL_HANDLER _benchEmptyHandler
    ret
