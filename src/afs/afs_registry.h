// The archives the game has loaded, by archive number: each number's patch table and file
// name, filed when the game files its archive object (the load hook), read by the read
// hooks on any game thread.
#ifndef KELMORA_AFS_AFS_REGISTRY_H
#define KELMORA_AFS_AFS_REGISTRY_H
#include "afs/afs_patch_table.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PathBuffer;

class AfsRegistry {
public:
    static constexpr std::uint32_t kSlotCount = 17;   // archive numbers 0 to 16
    static constexpr std::uint32_t kNameCapacity = 16; // characters of a file name kept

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

    // A table listed before the patch folders last changed is listed again now (by one
    // thread; the others go on with the table as it was), and the log says what it took
    // and gave back. Called on the request path before the table is asked.
    void refreshIfStale(std::uint32_t number);

    // Guarded lookups for the read hooks. replacementFor: true when the archive's table
    // replaces the entry; gives its size and, when path is given, its file.
    bool replacementFor(std::uint32_t archive, std::int32_t entry, std::uint32_t* size,
                        PathBuffer* path) const;
    // Every file listed for the entry, latest first (the one replacementFor names, then
    // those it overrode): empty when the entry is not replaced.
    void listedFilesFor(std::uint32_t archive, std::int32_t entry, std::vector<std::string>* files) const;
    // The size last handed the game for a replaced entry becomes size; gives the one before,
    // 0xFFFFFFFF when the entry is not replaced.
    std::uint32_t exchangeSeenSize(std::uint32_t archive, std::int32_t entry, std::uint32_t size) const;
    // How many times archive number was filed with a table (0 for a number outside 0..16).
    std::uint32_t filingSerial(std::uint32_t archive) const {
        return archive < kSlotCount ? filings_[archive].load(std::memory_order_acquire) : 0;
    }
    void copyArchiveName(std::uint32_t archive, char (&name)[kNameCapacity + 1]) const;

private:
    // What a slot's table was built from, to list it again and to know it unchanged.
    struct Source {
        std::string archivePath;
        PatchFolderList folders;
        std::uint32_t generation = 0;     // of the folder watch, when the listing began
        unsigned long long archiveSize = 0;
        unsigned long long archiveWritten = 0; // last-write time
        bool identified = false;
    };
    static Source sourceOf(const char* archivePath, const PatchFolderList& folders);
    void reportChanges(std::uint32_t number, const AfsPatchTable& before, const AfsPatchTable& after) const;

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    Source sources_[kSlotCount];
    std::atomic<bool> refreshing_[kSlotCount] = {};
    // sources_[n].generation, read without the lock on the request path.
    std::atomic<std::uint32_t> listedGeneration_[kSlotCount] = {};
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
