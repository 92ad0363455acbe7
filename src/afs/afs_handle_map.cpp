#include "afs/afs_handle_map.h"

#include <new>

AfsHandleMap afsHandleMap;

bool AfsHandleMap::record(HANDLE event, HANDLE file) {
    bool recorded = true;
    AcquireSRWLockExclusive(&lock_);
    try {
        files_[event] = file;
    } catch (const std::bad_alloc&) {
        recorded = false;
    }
    ReleaseSRWLockExclusive(&lock_);
    return recorded;
}

HANDLE AfsHandleMap::lookup(HANDLE event) const {
    AcquireSRWLockShared(&lock_);
    auto found = files_.find(event);
    HANDLE file = found == files_.end() ? nullptr : found->second;
    ReleaseSRWLockShared(&lock_);
    return file;
}

HANDLE AfsHandleMap::take(HANDLE event) {
    AcquireSRWLockExclusive(&lock_);
    HANDLE file = nullptr;
    auto found = files_.find(event);
    if (found != files_.end()) {
        file = found->second;
        files_.erase(found);
    }
    ReleaseSRWLockExclusive(&lock_);
    return file;
}

void AfsHandleMap::remove(HANDLE event) { (void)take(event); }

bool AfsHandleMap::empty() const {
    AcquireSRWLockShared(&lock_);
    const bool none = files_.empty();
    ReleaseSRWLockShared(&lock_);
    return none;
}
