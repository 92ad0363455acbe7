#include "afs/afs_registry.h"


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

bool AfsRegistry::registerArchiveAt(std::int32_t number, const char* fileName,
                                    const char* archivePath, const PatchFolderList& folders) {
    // No slot, no table: tableFor answers none for such numbers anyway.
    if (number < 0 || static_cast<std::uint32_t>(number) >= kSlotCount) return false;

    // Built without the lock: the file reads and folder scans take their time.
    std::unique_ptr<AfsPatchTable> table(new (std::nothrow) AfsPatchTable);
    if (!table || !table->open(archivePath, folders)) return false;

    AcquireSRWLockExclusive(&lock_);
    tables[number].swap(table);
    filings_[number].fetch_add(1, std::memory_order_release);
    std::strncpy(archiveNames[number], fileName, kNameCapacity);
    archiveNames[number][kNameCapacity] = '\0';
    ReleaseSRWLockExclusive(&lock_);
    // No reader can hold the old table any more: it goes with `table`.
    return true;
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
