#include "afs/afs_folder_watch.h"

#include <cstring>

AfsFolderWatch afsFolderWatch;

namespace {

// A file or folder appearing, going or renamed in the folder: what changes a table. Edits of
// a file's bytes change no table (a request takes the file as it is then).
constexpr DWORD kNameChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

bool isFolder(const PathBuffer& path) {
    const DWORD attributes = GetFileAttributesA(path.text());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

} // namespace

AfsFolderWatch::~AfsFolderWatch() {
    for (Watch& w : watches_)
        if (w.notification != INVALID_HANDLE_VALUE) FindCloseChangeNotification(w.notification);
}

void AfsFolderWatch::arm(Watch& w) {
    if (w.notification != INVALID_HANDLE_VALUE) FindCloseChangeNotification(w.notification);
    w.notification = INVALID_HANDLE_VALUE;
    w.onFolder = isFolder(w.folder);
    if (w.onFolder) {
        w.notification = FindFirstChangeNotificationA(w.folder.text(), TRUE, kNameChanges);
        if (w.notification != INVALID_HANDLE_VALUE) return;
        w.onFolder = false;
    }
    // Not there (or not to be watched): the nearest folder above it tells when it comes.
    PathBuffer above = w.folder.parentFolder();
    while (above.text()[0] && !isFolder(above)) {
        const PathBuffer next = above.parentFolder();
        if (std::strcmp(next.text(), above.text()) == 0) break;
        above = next;
    }
    if (above.text()[0]) w.notification = FindFirstChangeNotificationA(above.text(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
}

void AfsFolderWatch::watch(const PathBuffer& folder) {
    if (!folder.text()[0]) return;
    ExclusiveLock lock(lock_);
    for (const Watch& w : watches_)
        if (lstrcmpiA(w.folder.text(), folder.text()) == 0) return;
    Watch w;
    w.folder = folder;
    arm(w);
    watches_.push_back(w);
}

void AfsFolderWatch::look() {
    bool changed = false;
    for (Watch& w : watches_) {
        // A watch that could not be set: the folder may be there now.
        if (w.notification == INVALID_HANDLE_VALUE) changed = changed || isFolder(w.folder);
        else if (WaitForSingleObject(w.notification, 0) == WAIT_OBJECT_0) changed = true;
    }
    if (!changed) return;
    // Every watch afresh (a folder may have gone, or come, or come again under its name)
    // before any table is listed again, so that nothing after this look goes unseen.
    for (Watch& w : watches_) arm(w);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

void AfsFolderWatch::poll() {
    const std::uint64_t now = GetTickCount64();
    if (now - lastLook_.load(std::memory_order_relaxed) < kPollIntervalMs) return;
    if (!TryAcquireSRWLockExclusive(&lock_)) return;
    lastLook_.store(now, std::memory_order_relaxed);
    const DWORD gameError = GetLastError();
    look();
    SetLastError(gameError);
    ReleaseSRWLockExclusive(&lock_);
}

void AfsFolderWatch::pollNow() {
    ExclusiveLock lock(lock_);
    const DWORD gameError = GetLastError();
    lastLook_.store(GetTickCount64(), std::memory_order_relaxed);
    look();
    SetLastError(gameError);
}
