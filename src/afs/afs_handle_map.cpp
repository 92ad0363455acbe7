/*
 * Keeps event and file pairs in one sorted array guarded by a slim reader/writer lock. Recording,
 * looking up and taking share a binary search whose answer is a position to check, not a match.
 * The map owns a file from a successful record until take hands it out; when record fails, the
 * caller still has to close it.
 */
#include "afs/afs_handle_map.h"

#include <algorithm>
#include <new>

AfsHandleMap afsHandleMap;

namespace {
// Room for this many reads in flight before the array grows.
constexpr std::size_t kReservedEntries = 32;
} // namespace

AfsHandleMap::AfsHandleMap() {
    // Without the room the array grows when first used.
    try {
        // An exception leaving this constructor during static initialization would end the
        // process.
        files_.reserve(kReservedEntries);
    } catch (const std::bad_alloc&) {
    }
}

AfsHandleMap::Entries::iterator AfsHandleMap::find(HANDLE event) {
    // The caller holds the lock. With events 0x10 and 0x30 recorded, 0x20 yields the 0x30 entry:
    // callers must compare the event, and inserting there keeps the order.
    return std::lower_bound(files_.begin(), files_.end(), event,
                            [](const Entry& entry, HANDLE key) { return entry.event < key; });
}

AfsHandleMap::Entries::const_iterator AfsHandleMap::find(HANDLE event) const {
    return std::lower_bound(files_.begin(), files_.end(), event,
                            [](const Entry& entry, HANDLE key) { return entry.event < key; });
}

bool AfsHandleMap::record(HANDLE event, HANDLE file) {
    bool recorded = true;
    HANDLE replaced = nullptr;
    AcquireSRWLockExclusive(&lock_);
    auto found = find(event);
    if (found != files_.end() && found->event == event) {
        // The same file recorded again stays open, since the entry still holds that handle.
        if (found->file != file) replaced = found->file;
        found->file = file;
    } else {
        try {
            // Caught here so that the lock is still released when the array cannot grow.
            files_.insert(found, Entry{event, file});
        } catch (const std::bad_alloc&) {
            recorded = false;
        }
    }
    count_.store(files_.size(), std::memory_order_release);
    ReleaseSRWLockExclusive(&lock_);
    // Nothing else can reach the file it replaces: closed here, or it stays open for good.
    if (replaced) CloseHandle(replaced);
    return recorded;
}

HANDLE AfsHandleMap::lookup(HANDLE event) const {
    if (count_.load(std::memory_order_acquire) == 0) return nullptr;
    AcquireSRWLockShared(&lock_);
    auto found = find(event);
    // The map keeps ownership: the caller must not close this handle.
    HANDLE file = found != files_.end() && found->event == event ? found->file : nullptr;
    ReleaseSRWLockShared(&lock_);
    return file;
}

HANDLE AfsHandleMap::take(HANDLE event) {
    if (count_.load(std::memory_order_acquire) == 0) return nullptr;
    AcquireSRWLockExclusive(&lock_);
    HANDLE file = nullptr;
    auto found = find(event);
    if (found != files_.end() && found->event == event) {
        file = found->file;
        files_.erase(found);
        count_.store(files_.size(), std::memory_order_release);
    }
    ReleaseSRWLockExclusive(&lock_);
    return file;
}

// Drops the entry without closing its file.
void AfsHandleMap::remove(HANDLE event) { (void)take(event); }

bool AfsHandleMap::empty() const { return count_.load(std::memory_order_acquire) == 0; }
