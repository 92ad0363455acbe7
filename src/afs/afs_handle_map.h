// Replacement files open for the game's reads, keyed by the event of the read: recorded
// when the game creates the event, looked up when it issues a read, removed when it
// releases the event. Used from several game threads, so every operation is guarded.
#ifndef KELMORA_AFS_AFS_HANDLE_MAP_H
#define KELMORA_AFS_AFS_HANDLE_MAP_H
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <vector>

class AfsHandleMap {
public:
    AfsHandleMap();
    // Handles still recorded are not closed.
    ~AfsHandleMap() = default;
    AfsHandleMap(const AfsHandleMap&) = delete;
    AfsHandleMap& operator=(const AfsHandleMap&) = delete;

    // An existing entry for the event is overwritten, and the file it held is closed. False,
    // with nothing recorded, when there is no memory for the entry.
    bool record(HANDLE event, HANDLE file);
    // The file recorded under the event, or nullptr.
    HANDLE lookup(HANDLE event) const;
    // Removes the event's entry and gives its file, or nullptr when there was none.
    HANDLE take(HANDLE event);
    void remove(HANDLE event);
    bool empty() const;

private:
    struct Entry {
        HANDLE event;
        HANDLE file;
    };
    using Entries = std::vector<Entry>;
    Entries::iterator find(HANDLE event);
    Entries::const_iterator find(HANDLE event) const;

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    // The entries' count, read without the lock: most reads have no replacement in flight,
    // and their lookup and take end at once. Set under the lock after every change.
    std::atomic<std::size_t> count_{0};
    // Ordered by event. Only the replaced reads in flight are recorded, a few at a time: an
    // ordered array with room reserved records and removes them without allocating.
    Entries files_;
};

extern AfsHandleMap afsHandleMap;

#endif
