// The archive entry the game asked for last, shared by the read hooks, and the decision
// made for it: noted by the trace and request-size hooks, decided at the first size the
// game takes for it (or at its event), delivered to the read's event. The stubs read
// entrySize directly, so the layout is fixed.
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

// The largest size the game can be handed: a larger file gives the archive's entry.
constexpr std::uint32_t kAfsLargestHandedSize = 0x7FFFF800;

// Back to the state at load: -1 in all four fields, and no decision (its file closed).
void resetAfsCurrentRequest();

// A request noted at one of the game's sites. The same entry as the request being served,
// once it has been handed a size and before its event, continues that request whatever was
// filed or changed since (its decision binds it); anything else is a new request: the one
// before it ends, and a file decided for it that no event took is closed now. Gives the
// note's serial number.
std::uint32_t noteAfsRequest(std::int32_t archive, std::int32_t entry);

// The size to hand the game for the noted request: decided at the first call for it. The
// replacement is opened then (held without write sharing) and its size taken then; a file
// another program holds open for writing gives way to an earlier folder's file for the
// entry; hostSize when the archive's entry is read (nothing replaces it, or the file cannot
// be opened, is being written, is empty or is larger than kAfsLargestHandedSize). With no request noted, or one already served, hostSize.
std::uint32_t decidedAfsRequestSize(std::uint32_t hostSize);
// The same for one given note, whatever was noted since (the request-size site decides on
// its own descriptor): hostSize once another request is noted.
std::uint32_t decidedAfsRequestSize(std::uint32_t note, std::int32_t archive, std::int32_t entry,
                                    std::uint32_t hostSize);

// The read's event: the file of the noted request (decided now if it was not), handed to
// the caller, who owns it from then on, and the request ends; or nullptr, when the
// archive's entry is read. Reports "AfsTrace: Load <file>" for a request that the table
// replaces, followed by why the archive's entry is read, when it is.
void* takeAfsRequestFile();

#endif

#endif
