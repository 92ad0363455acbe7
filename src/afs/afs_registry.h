// The archives the game has loaded, by archive number: each number's patch table and file
// name, filed when the game files its archive object (the load hook), read by the read
// hooks on any game thread.
#ifndef KELMORA_AFS_AFS_REGISTRY_H
#define KELMORA_AFS_AFS_REGISTRY_H
#include "afs/afs_folder_watch.h"
#include "afs/afs_patch_table.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PathBuffer;

class AfsRegistry {
public:
    static constexpr std::uint32_t kSlotCount = 17;   // archive numbers 0 to 16
    static constexpr std::uint32_t kNameCapacity = 16; // characters of a file name kept
    // How long a look that finds a folder changed with no record waits for a late one.
    static constexpr unsigned long kLateRecordWaitMs = 10;
    // Names put in a table per hold of the lock.
    static constexpr std::size_t kNamesPerLock = 64;

    AfsRegistry();
    ~AfsRegistry();
    AfsRegistry(const AfsRegistry&) = delete;
    AfsRegistry& operator=(const AfsRegistry&) = delete;

    // Builds the table of <game folder>\img\<fileName> and files it under number. A number
    // outside 0..16 files nothing; a name longer than 16 characters is cut. When the table
    // cannot be built, the slot keeps what it held. The same archive filed again with
    // nothing changed (the same file, size and last-write time, the same folders, and no
    // change seen in them since its table was listed) keeps its table: nothing is read.
    bool registerArchive(std::int32_t number, const char* fileName, const PatchFolderList& folders);
    // The same, for an archive file at a given path.
    bool registerArchiveAt(std::int32_t number, const char* fileName, const char* archivePath,
                           const PatchFolderList& folders);

    // Readers hold a ReadGuard for as long as they use a table or a name text: a slot's
    // table is replaced, and the old one destroyed, only while no guard is held.
    class ReadGuard {
    public:
        explicit ReadGuard(const AfsRegistry& registry);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        const AfsRegistry& registry_;
    };
    // None for every number outside 0..16 (compared unsigned: -1 gives none).
    const AfsPatchTable* tableFor(std::uint32_t number) const;
    // "" for a number never filed or outside 0..16.
    const char* archiveName(std::uint32_t number) const;

    // The changes heard in this archive's own folders since its table last followed them
    // are put in it now (by one thread; the others go on with the table as it was): each
    // file name that changed is looked at on disk and its entry updated alone; a folder
    // that came, went or moved, or records that overflowed, list the table again. The log
    // says what was taken and given back, after the lock is released. Called on the
    // request path before the table is asked. The changes of a look are sorted to the
    // archives whose folders they concern once, by the first request after it: an archive
    // whose folders did not change finds nothing to do in one compare.
    void refreshIfStale(std::uint32_t number);
    // The replacement at path could not be opened for the entry. When no file of that
    // exact name is there any more (removed, renamed away, its folder moved, a folder in
    // its place), the folders' notifications are followed now and the file leaves the
    // table at once: the entry falls back to the next earlier folder's file or to the
    // archive's entry, and the log says so. True then: the entry is to be asked again.
    // False for a file that is there but does not open (a name Windows does not open as
    // written, access refused, held by another program).
    bool followMissingFile(std::uint32_t number, std::int32_t entry, const PathBuffer& path);
    // The file of the next earlier folder that has the entry, and further back: index 0
    // is what replacementFor gives, 1 the file the entry falls back to. False past the
    // last one.
    bool candidateFor(std::uint32_t archive, std::int32_t entry, std::uint32_t index, std::uint32_t* size,
                      PathBuffer* path) const;

    // Guarded lookups for the read hooks. replacementFor: true when the archive's table
    // replaces the entry; gives its size and, when path is given, its file.
    bool replacementFor(std::uint32_t archive, std::int32_t entry, std::uint32_t* size,
                        PathBuffer* path) const;
    // The size last handed the game for a replaced entry becomes size; gives the one before,
    // 0xFFFFFFFF when the entry is not replaced.
    std::uint32_t exchangeSeenSize(std::uint32_t archive, std::int32_t entry, std::uint32_t size) const;
    // How many times archive number was filed with a table (0 for a number outside 0..16).
    std::uint32_t filingSerial(std::uint32_t archive) const {
        return archive < kSlotCount ? filings_[archive].load(std::memory_order_acquire) : 0;
    }
    void copyArchiveName(std::uint32_t archive, char (&name)[kNameCapacity + 1]) const;

    // For tests of a filing racing a change of the table: called with the archive number,
    // without the lock, by a listing made while the game runs between its end and its swap,
    // and by a name update between its look at the disk and its change of the table.
    void setBeforeListingSwap(std::function<void(std::uint32_t)> hook) { beforeListingSwap_ = std::move(hook); }

private:
    // What a slot's table was built from, to follow its folders and to know it unchanged.
    struct Source {
        std::string archivePath;
        std::string archiveFile;               // the archive's folder name in each patch folder
        PatchFolderList folders;
        std::vector<std::string> patchFolders; // folders resolved, in list order
        std::vector<std::string> holders;      // the folder holding each, as the watch names it
        bool allFollowed = true;               // every existing patch folder's changes are heard
        std::vector<char> followed;            // each patch folder's changes are heard
        // The last-write times of the archive's folders (0: none there, or not followed),
        // looked at every poll interval: a time moved with no record heard since the last
        // look lists the table again (a record the system lost).
        std::vector<unsigned long long> written;
        bool recordsSinceCheck = false;
        std::uint64_t seen = 0;                // the watch's latest change the listing holds
        unsigned long long archiveSize = 0;
        unsigned long long archiveWritten = 0; // last-write time
        bool identified = false;
    };
    // What a table's changes since it was listed ask of it.
    struct Reach {
        bool whole = false; // listed again
        std::vector<std::pair<std::uint32_t, std::wstring>> names; // (folder, name) looked at again
    };
    // Name changes come in runs of one archive's folder: the patch folders a run falls in
    // are found once per run, not by comparing texts at every change.
    struct RunMemo {
        bool valid = false;
        std::string holder;
        std::string archiveFolder;
        std::vector<std::uint32_t> folders; // the source's patch folders the run falls in
    };
    static Source sourceOf(const char* archivePath, const PatchFolderList& folders);
    static std::vector<unsigned long long> writtenTimes(const Source& source);
    // What the changes after `since` ask of source's table; false when some are no longer kept.
    static bool reachSince(const Source& source, std::uint64_t since, Reach* reach, std::uint64_t* upTo);
    static void addReach(const Source& source, const AfsFolderChange& change, Reach* reach, RunMemo* memo);
    static const std::vector<std::uint32_t>& runFolders(const Source& source, const AfsFolderChange& change,
                                                        RunMemo* memo);
    static bool concerns(const Source& source, const AfsFolderChange& change, RunMemo* memo);
    // Sorts the changes heard since the last sorting to the slots they concern (due_), and
    // moves the others' seen_ past them. One thread at a time; the others go on at once.
    void sortChanges();
    // A slot given a new source listed up to `seen`: the changes sorted after it are due,
    // sorted by the folders of the source before. Under the exclusive lock.
    void setSeen(std::uint32_t number, std::uint64_t seen);
    // Follows the changes since the slot's table last did; true when the table changed.
    bool follow(std::uint32_t number, bool check);
    bool relist(std::uint32_t number, Source source, std::uint32_t swaps, std::uint64_t upTo);
    bool updateNames(std::uint32_t number, const Source& source, std::uint32_t swaps, std::uint64_t upTo,
                     const Reach& reach);
    static void reportChanges(const char* archiveName, const std::vector<AfsEntryChange>& changes);

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    Source sources_[kSlotCount];
    std::uint32_t swaps_[kSlotCount] = {}; // tables put in the slot, to know a newer one came
    std::atomic<bool> refreshing_[kSlotCount] = {};
    // The watch's latest change the slot's table follows, read without the lock on the
    // request path; changed under the exclusive lock, or by the sorting under the shared one.
    std::atomic<std::uint64_t> seen_[kSlotCount] = {};
    // The latest change sorted that concerns the slot's folders: above seen_, the table has
    // changes to follow.
    std::atomic<std::uint64_t> due_[kSlotCount] = {};
    std::atomic<std::uint64_t> sorted_{0}; // the watch's latest change sorted
    SRWLOCK sortLock_ = SRWLOCK_INIT;
    std::function<void(std::uint32_t)> beforeListingSwap_;
    std::atomic<std::uint64_t> lastCheck_[kSlotCount] = {}; // tick of the last look at the times
    std::unique_ptr<AfsPatchTable> tables[kSlotCount];
    std::atomic<std::uint32_t> filings_[kSlotCount] = {};
    char archiveNames[kSlotCount][kNameCapacity + 1] = {};
};

// The one registry of the library, constructed before start-up runs.
extern AfsRegistry afsRegistry;

// The PatchFolder texts, set once by installAfsHooks before any hook is planted.
extern const PatchFolderList* afsPatchFolders;

// The load notification: the game has filed archive number under its name text, which may
// include folders; only its last component is used.
void onLoadAfs(std::int32_t number, const char* name);

#endif
