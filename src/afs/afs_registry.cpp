#include "afs/afs_registry.h"


#include "afs/afs_folder_watch.h"
#include "core/debug_log.h"
#include "core/path_buffer.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <memory>
#include <new>

AfsRegistry afsRegistry;
const PatchFolderList* afsPatchFolders = nullptr;

AfsRegistry::AfsRegistry() = default;

AfsRegistry::~AfsRegistry() = default;

bool AfsRegistry::registerArchive(std::int32_t number, const char* fileName,
                                  const PatchFolderList& folders) {
    PathBuffer archivePath = joinedPath(joinedPath(PathBuffer::exeFolder(), "img"), fileName);
    return registerArchiveAt(number, fileName, archivePath.text(), folders);
}

AfsRegistry::Source AfsRegistry::sourceOf(const char* archivePath, const PatchFolderList& folders) {
    Source source;
    source.archivePath = archivePath;
    source.folders = folders;
    const PathBuffer pluginFolder = joinedPath(PathBuffer::exeFolder(), "kelmora");
    for (const std::string& folder : folders) afsFolderWatch.watch(patchFolderPath(pluginFolder, folder));
    // What changed before now is in this listing; what changes after it moves the
    // generation on.
    afsFolderWatch.pollNow();
    source.generation = afsFolderWatch.generation();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(archivePath, GetFileExInfoStandard, &data)) {
        source.identified = true;
        source.archiveSize = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        source.archiveWritten = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    }
    return source;
}

bool AfsRegistry::registerArchiveAt(std::int32_t number, const char* fileName,
                                    const char* archivePath, const PatchFolderList& folders) {
    // No slot, no table: tableFor answers none for such numbers anyway.
    if (number < 0 || static_cast<std::uint32_t>(number) >= kSlotCount) return false;

    Source source = sourceOf(archivePath, folders);
    {
        AcquireSRWLockExclusive(&lock_);
        const Source& held = sources_[number];
        const bool unchanged = tables[number] && source.identified && held.identified &&
                               held.archivePath == source.archivePath && held.folders == source.folders &&
                               held.generation == source.generation && held.archiveSize == source.archiveSize &&
                               held.archiveWritten == source.archiveWritten;
        if (unchanged) {
            std::strncpy(archiveNames[number], fileName, kNameCapacity);
            archiveNames[number][kNameCapacity] = '\0';
            filings_[number].fetch_add(1, std::memory_order_release);
        }
        ReleaseSRWLockExclusive(&lock_);
        if (unchanged) return true;
    }

    // Built without the lock: the file reads and folder scans take their time.
    std::unique_ptr<AfsPatchTable> table(new (std::nothrow) AfsPatchTable);
    if (!table || !table->open(archivePath, folders)) {
        // A number filed for the first time still gets its name, so that its requests'
        // trace lines say which archive they read; a filed table and its name stay.
        AcquireSRWLockExclusive(&lock_);
        if (!tables[number]) {
            std::strncpy(archiveNames[number], fileName, kNameCapacity);
            archiveNames[number][kNameCapacity] = '\0';
        }
        ReleaseSRWLockExclusive(&lock_);
        return false;
    }

    AcquireSRWLockExclusive(&lock_);
    tables[number].swap(table);
    listedGeneration_[number].store(source.generation, std::memory_order_release);
    sources_[number] = std::move(source);
    std::strncpy(archiveNames[number], fileName, kNameCapacity);
    archiveNames[number][kNameCapacity] = '\0';
    filings_[number].fetch_add(1, std::memory_order_release);
    ReleaseSRWLockExclusive(&lock_);
    // No reader can hold the old table any more: it goes with `table`.
    return true;
}

void AfsRegistry::refreshIfStale(std::uint32_t number) {
    if (number >= kSlotCount) return;
    const std::uint32_t generation = afsFolderWatch.generation();
    if (listedGeneration_[number].load(std::memory_order_acquire) == generation) return;
    Source source;
    {
        ReadGuard guard(*this);
        if (!tables[number] || sources_[number].generation == generation) return;
        source = sources_[number];
    }
    if (refreshing_[number].exchange(true, std::memory_order_acq_rel)) return;
    const DWORD gameError = GetLastError();
    source.generation = generation;
    std::unique_ptr<AfsPatchTable> table(new (std::nothrow) AfsPatchTable);
    if (table) table->listQuietly();
    if (table && table->open(source.archivePath.c_str(), source.folders)) {
        {
            ReadGuard guard(*this);
            if (tables[number] && sources_[number].archivePath == source.archivePath)
                reportChanges(number, *tables[number], *table);
        }
        AcquireSRWLockExclusive(&lock_);
        // A filing meanwhile built a table of its own: that one stays.
        if (sources_[number].archivePath == source.archivePath && sources_[number].generation != generation) {
            tables[number].swap(table);
            source.identified = sources_[number].identified;
            source.archiveSize = sources_[number].archiveSize;
            source.archiveWritten = sources_[number].archiveWritten;
            listedGeneration_[number].store(generation, std::memory_order_release);
            sources_[number] = std::move(source);
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    table.reset();
    refreshing_[number].store(false, std::memory_order_release);
    SetLastError(gameError);
}

void AfsRegistry::reportChanges(std::uint32_t number, const AfsPatchTable& before, const AfsPatchTable& after) const {
    if (!debugLogOn()) return;
    const std::uint32_t entries = after.entryCount() < before.entryCount() ? after.entryCount() : before.entryCount();
    for (std::uint32_t i = 0; i < entries; ++i) {
        const auto entry = static_cast<std::int32_t>(i);
        const char* was = before.isReplaced(entry) ? before.replacementPath(entry) : "";
        const char* now = after.isReplaced(entry) ? after.replacementPath(entry) : "";
        if (std::strcmp(was, now) == 0) continue;
        if (now[0])
            DebugLog("AfsTrace: %s:%d taken: %s\n", archiveNames[number], entry, now);
        else
            DebugLog("AfsTrace: %s:%d given back: the archive's entry is read\n", archiveNames[number], entry);
    }
}

AfsRegistry::ReadGuard::ReadGuard(const AfsRegistry& registry) : registry_(registry) {
    AcquireSRWLockShared(&registry_.lock_);
}

AfsRegistry::ReadGuard::~ReadGuard() { ReleaseSRWLockShared(&registry_.lock_); }

const AfsPatchTable* AfsRegistry::tableFor(std::uint32_t number) const {
    return number < kSlotCount ? tables[number].get() : nullptr;
}

const char* AfsRegistry::archiveName(std::uint32_t number) const {
    return number < kSlotCount ? archiveNames[number] : "";
}

bool AfsRegistry::replacementFor(std::uint32_t archive, std::int32_t entry, std::uint32_t* size,
                                 PathBuffer* path) const {
    ReadGuard guard(*this);
    const AfsPatchTable* table = tableFor(archive);
    if (!table || !table->isReplaced(entry)) return false;
    *size = table->replacementSize(entry);
    if (path) path->assign(table->replacementPath(entry));
    return true;
}

void AfsRegistry::listedFilesFor(std::uint32_t archive, std::int32_t entry, std::vector<std::string>* files) const {
    ReadGuard guard(*this);
    const AfsPatchTable* table = tableFor(archive);
    if (table) table->listedFiles(entry, files);
    else files->clear();
}

std::uint32_t AfsRegistry::exchangeSeenSize(std::uint32_t archive, std::int32_t entry, std::uint32_t size) const {
    ReadGuard guard(*this);
    const AfsPatchTable* table = tableFor(archive);
    return table ? table->exchangeSeenSize(entry, size) : 0xFFFFFFFFu;
}

void AfsRegistry::copyArchiveName(std::uint32_t archive, char (&name)[kNameCapacity + 1]) const {
    ReadGuard guard(*this);
    std::strncpy(name, archiveName(archive), kNameCapacity);
    name[kNameCapacity] = '\0';
}

void onLoadAfs(std::int32_t number, const char* name) {
    // The last component is taken from the whole text: a long text cut to a path first
    // would lose it.
    const PathBuffer fileName(PathFindFileNameA(name));
    DebugLog("LoadAfs %d, %s\n", number, fileName.text());
    const PatchFolderList noFolders;
    afsRegistry.registerArchive(number, fileName.text(), afsPatchFolders ? *afsPatchFolders : noFolders);
}
