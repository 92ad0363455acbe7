// Replacement files open for the game's reads, keyed by the event of the read: recorded
// when the game creates the event, looked up when it issues a read, removed when it
// releases the event. Used from several game threads, so every operation is guarded.
#ifndef KELMORA_AFS_AFS_HANDLE_MAP_H
#define KELMORA_AFS_AFS_HANDLE_MAP_H
#include <windows.h>

#include <map>

class AfsHandleMap {
public:
    AfsHandleMap() = default;
    // Handles still recorded are not closed.
    ~AfsHandleMap() = default;
    AfsHandleMap(const AfsHandleMap&) = delete;
    AfsHandleMap& operator=(const AfsHandleMap&) = delete;

    // An existing entry for the event is overwritten. False, with nothing recorded, when
    // there is no memory for the entry.
    bool record(HANDLE event, HANDLE file);
    // The file recorded under the event, or nullptr.
    HANDLE lookup(HANDLE event) const;
    // Removes the event's entry and gives its file, or nullptr when there was none.
    HANDLE take(HANDLE event);
    void remove(HANDLE event);
    bool empty() const;

private:
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::map<HANDLE, HANDLE> files_;
};

extern AfsHandleMap afsHandleMap;

#endif
