// The archive entry the game asked for last, shared by the read hooks: noted by the trace
// and request-size hooks, consumed by the event and size hooks. The stubs read entrySize
// directly, so the layout is fixed.
#ifndef KELMORA_AFS_AFS_REQUEST_H
#define KELMORA_AFS_AFS_REQUEST_H

#define AFS_REQUEST_ENTRY_SIZE 12 // byte offset of entrySize, for the stubs

#ifndef __ASSEMBLER__
#include <atomic>
#include <cstddef>
#include <cstdint>

// Each field is one 32-bit value that game threads read and write without a lock.
struct AfsCurrentRequest {
    std::atomic<std::int32_t> archive;      // -1: none
    std::atomic<std::int32_t> entry;        // -1: none
    std::atomic<std::uint32_t> requestSize; // handed back at the request-size site
    std::atomic<std::uint32_t> entrySize;   // handed back at the two entry-size sites
};
static_assert(sizeof(AfsCurrentRequest) == 16, "four 32-bit values");
static_assert(offsetof(AfsCurrentRequest, entrySize) == AFS_REQUEST_ENTRY_SIZE, "stub layout");

extern "C" AfsCurrentRequest afsCurrentRequest;

// Back to the state at load: -1 in all four fields.
void resetAfsCurrentRequest();
#endif

#endif
