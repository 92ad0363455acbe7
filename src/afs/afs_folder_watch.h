// Change notifications on the patch folders, so that the archive tables follow the folders
// while the game runs without listing them again at every request.
//
// Each patch folder is watched through the folder that holds it, with its tree, for the
// names of files and folders: a patch folder renamed, swapped, removed or sent to the
// Recycle Bin is a name change there, and no handle is held on a patch folder itself (a
// folder held open cannot be removed for good, nor made again under its name, while the
// game runs). The watch is armed again on the same handle after every look. Wine's tree
// watch hears of a folder below the first level only once the folder has been opened after
// the watch was armed: the watch opens each patch folder then, and every listing of an
// archive's folder opens that one.
//
// A look turns the system's records into changes, each with a serial number, kept for the
// tables to read since their own last look: a file name in an archive's folder, an
// archive's folder, a patch folder itself, or everything below a holding folder (the
// records overflowed, or the holding folder went). A record's path is read from its second
// component on, since Wine names a folder that was renamed by its old name.
//
// A holding folder that does not exist is watched through the nearest folder above it
// until it appears. A patch folder that exists but cannot be watched (a drive root, a share
// or a drive whose system does not report changes) is not followed: its tables are listed
// again at every filing, never at a look.
//
// No thread of its own: the read hooks look at the notifications on the game's request
// path, at most every 250 ms (poll), and a filing looks at once (pollNow).
#ifndef KELMORA_AFS_AFS_FOLDER_WATCH_H
#define KELMORA_AFS_AFS_FOLDER_WATCH_H
#include "core/path_buffer.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AfsFolderChange {
    enum class Kind {
        Name,          // archiveFolder\name changed in a patch folder below `holder`
        ArchiveFolder, // archiveFolder itself came, went or was renamed in a patch folder below `holder`
        PatchFolder,   // the patch folder `name` itself came, went or was renamed in `holder`
        Everything,    // anything below `holder` may have changed
    };
    Kind kind = Kind::Everything;
    std::string holder;        // the folder watched, as PathBuffer::parentFolder gives it
    std::string archiveFolder; // for Name and ArchiveFolder
    std::wstring name;         // for Name: the file's name; for PatchFolder: the folder's
};

class AfsFolderWatch {
public:
    static constexpr std::uint32_t kPollIntervalMs = 250;
    // The changes kept for tables that have not looked yet; older ones count as everything.
    static constexpr std::size_t kKeptChanges = 16384;

    AfsFolderWatch();
    ~AfsFolderWatch();
    AfsFolderWatch(const AfsFolderWatch&) = delete;
    AfsFolderWatch& operator=(const AfsFolderWatch&) = delete;

    // Watches the patch folder (a full path) from now on; a folder watched already is not
    // watched twice. A folder that exists but cannot be followed is logged once.
    void watch(const PathBuffer& patchFolder);
    // False for a patch folder that exists but whose changes cannot be heard.
    bool followed(const PathBuffer& patchFolder) const;
    // Looks at the notifications when kPollIntervalMs have passed since the last look, and
    // only on one thread at a time: the others go on at once.
    void poll();
    // Looks now (waits for a look on another thread to end). With waitMs, first waits that
    // long at most for a notification to come.
    void pollNow(DWORD waitMs = 0);

    // The serial of the latest change; 0 before any.
    std::uint64_t latest() const { return latest_.load(std::memory_order_acquire); }
    // The changes after serial `since` up to *upTo (the latest when called). False when some
    // of them are no longer kept: everything must be taken as changed.
    bool changesSince(std::uint64_t since, std::vector<AfsFolderChange>* changes, std::uint64_t* upTo) const;
    // The same, each change handed to visit in place (under the watch's lock: visit must
    // not call the watch).
    bool visitChangesSince(std::uint64_t since, const std::function<void(const AfsFolderChange&)>& visit,
                           std::uint64_t* upTo) const;

private:
    struct Holder; // one folder that holds patch folders, and its watch
    struct Patch {
        PathBuffer folder;
        std::string holder;
        bool followed = true;
    };
    void arm(Holder& holder);
    void look();
    void readRecords(Holder& holder, DWORD bytes);
    void add(AfsFolderChange change);
    void openPatchFolders(const Holder& holder) const;

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<std::unique_ptr<Holder>> holders_;
    std::vector<Patch> patches_;
    std::deque<AfsFolderChange> changes_; // the last kKeptChanges, the latest at the back
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<std::uint64_t> lastLook_{0};
};

extern AfsFolderWatch afsFolderWatch;

// Whether the changes of an existing patch folder can be heard, asked as the watch asks it:
// false for a drive root (no folder holds it), and for a folder whose holding folder
// refuses a watch (*error: the system's error number). For the checker.
bool afsFolderFollowable(const PathBuffer& patchFolder, bool* driveRoot, unsigned long* error);
// The words the log and the checker give a patch folder that is not followed.
std::string afsNotFollowedText(const char* patchFolder, bool driveRoot, unsigned long error);

#endif
