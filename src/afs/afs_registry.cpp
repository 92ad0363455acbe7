#include "afs/afs_registry.h"


#include "afs/afs_folder_watch.h"
#include "core/ansi_text.h"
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

namespace {

bool sameText(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

// The folder that holds a patch folder, as the watch names it.
std::string holderOf(const PathBuffer& patchFolder) {
    std::string text = patchFolder.text();
    if (text.size() > 3 && text.back() == '\\') text.pop_back();
    return PathBuffer(text.c_str()).parentFolder().text();
}

} // namespace

AfsRegistry::Source AfsRegistry::sourceOf(const char* archivePath, const PatchFolderList& folders) {
    Source source;
    source.archivePath = archivePath;
    source.archiveFile = PathBuffer(archivePath).fileName();
    source.folders = folders;
    const PathBuffer pluginFolder = joinedPath(PathBuffer::exeFolder(), "kelmora");
    for (const std::string& folder : folders) {
        const PathBuffer patchFolder = patchFolderPath(pluginFolder, folder);
        afsFolderWatch.watch(patchFolder);
        source.patchFolders.push_back(patchFolder.text());
        source.holders.push_back(holderOf(patchFolder));
        const bool followed = afsFolderWatch.followed(patchFolder);
        source.followed.push_back(followed);
        source.allFollowed = source.allFollowed && followed;
    }
    source.written = writtenTimes(source);
    // What changed before now is in this listing; what changes after it comes as changes
    // after `seen`.
    afsFolderWatch.pollNow();
    source.seen = afsFolderWatch.latest();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(archivePath, GetFileExInfoStandard, &data)) {
        source.identified = true;
        source.archiveSize = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        source.archiveWritten = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    }
    return source;
}

std::vector<unsigned long long> AfsRegistry::writtenTimes(const Source& source) {
    std::vector<unsigned long long> times(source.patchFolders.size(), 0);
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (!source.followed[k]) continue;
        const PathBuffer folder = joinedPath(PathBuffer(source.patchFolders[k].c_str()), source.archiveFile.c_str());
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(folder.text(), GetFileExInfoStandard, &data))
            times[k] = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime;
    }
    return times;
}

bool AfsRegistry::reachSince(const Source& source, std::uint64_t since, Reach* reach, std::uint64_t* upTo) {
    *reach = Reach();
    RunMemo memo;
    // Judged in place: the changes are not copied.
    return afsFolderWatch.visitChangesSince(
        since, [&](const AfsFolderChange& change) { addReach(source, change, reach, &memo); }, upTo);
}

// The patch folders of source that a name change falls in, found once per run of changes in
// one archive's folder below one holding folder.
const std::vector<std::uint32_t>& AfsRegistry::runFolders(const Source& source, const AfsFolderChange& change,
                                                          RunMemo* memo) {
    if (memo->valid && memo->holder == change.holder && memo->archiveFolder == change.archiveFolder)
        return memo->folders;
    memo->valid = true;
    memo->holder = change.holder;
    memo->archiveFolder = change.archiveFolder;
    memo->folders.clear();
    // Named from the archive's folder on: the patch folder may be named by an old name, so
    // each patch folder of this holder looks at the name.
    if (sameText(change.archiveFolder, source.archiveFile.c_str()))
        for (std::uint32_t k = 0; k < source.holders.size(); ++k)
            if (sameText(source.holders[k], change.holder.c_str())) memo->folders.push_back(k);
    return memo->folders;
}

bool AfsRegistry::concerns(const Source& source, const AfsFolderChange& change, RunMemo* memo) {
    if (change.kind == AfsFolderChange::Kind::Name) return !runFolders(source, change, memo).empty();
    Reach reach;
    addReach(source, change, &reach, memo);
    return reach.whole;
}

void AfsRegistry::addReach(const Source& source, const AfsFolderChange& change, Reach* reach, RunMemo* memo) {
    if (reach->whole) return;
    if (change.kind == AfsFolderChange::Kind::Name) {
        for (std::uint32_t k : runFolders(source, change, memo)) reach->names.emplace_back(k, change.name);
        return;
    }
    for (std::uint32_t k = 0; k < source.holders.size() && !reach->whole; ++k) {
        if (!sameText(source.holders[k], change.holder.c_str())) continue;
        switch (change.kind) {
        case AfsFolderChange::Kind::Everything: reach->whole = true; break;
        case AfsFolderChange::Kind::PatchFolder:
            reach->whole = sameText(ansiText(change.name.c_str()), PathBuffer(source.patchFolders[k].c_str()).fileName());
            break;
        case AfsFolderChange::Kind::ArchiveFolder:
            reach->whole = sameText(change.archiveFolder, source.archiveFile.c_str());
            break;
        case AfsFolderChange::Kind::Name: break; // above
        }
    }
}

bool AfsRegistry::registerArchiveAt(std::int32_t number, const char* fileName,
                                    const char* archivePath, const PatchFolderList& folders) {
    // No slot, no table: tableFor answers none for such numbers anyway.
    if (number < 0 || static_cast<std::uint32_t>(number) >= kSlotCount) return false;

    Source source = sourceOf(archivePath, folders);
    {
        AcquireSRWLockExclusive(&lock_);
        Source& held = sources_[number];
        bool unchanged = tables[number] && source.identified && held.identified && source.allFollowed &&
                         held.archivePath == source.archivePath && held.folders == source.folders &&
                         held.archiveSize == source.archiveSize && held.archiveWritten == source.archiveWritten &&
                         held.written == source.written; // a record late or lost: the folder's time tells
        const std::uint64_t seen = seen_[number].load(std::memory_order_acquire);
        if (unchanged && seen < source.seen) {
            // Nothing heard since in this archive's own folders.
            std::uint64_t upTo = 0;
            Reach reach;
            const bool kept = reachSince(held, seen, &reach, &upTo);
            unchanged = kept && !reach.whole && reach.names.empty();
        }
        if (unchanged) {
            if (seen < source.seen) seen_[number].store(source.seen, std::memory_order_release);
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
    ++swaps_[number];
    setSeen(number, source.seen);
    sources_[number] = std::move(source);
    std::strncpy(archiveNames[number], fileName, kNameCapacity);
    archiveNames[number][kNameCapacity] = '\0';
    filings_[number].fetch_add(1, std::memory_order_release);
    ReleaseSRWLockExclusive(&lock_);
    // No reader can hold the old table any more: it goes with `table`.
    return true;
}

void AfsRegistry::setSeen(std::uint32_t number, std::uint64_t seen) {
    seen_[number].store(seen, std::memory_order_release);
    const std::uint64_t sorted = sorted_.load(std::memory_order_acquire);
    if (sorted > seen && due_[number].load(std::memory_order_relaxed) < sorted)
        due_[number].store(sorted, std::memory_order_release);
}

void AfsRegistry::sortChanges() {
    if (sorted_.load(std::memory_order_acquire) >= afsFolderWatch.latest()) return;
    if (!TryAcquireSRWLockExclusive(&sortLock_)) return;
    {
        // The sources stay as they are meanwhile: a new one is put in under the exclusive lock.
        ReadGuard guard(*this);
        std::uint32_t concerned = 0; // a bit per slot
        RunMemo memos[kSlotCount];
        std::uint64_t upTo = 0;
        const bool kept = afsFolderWatch.visitChangesSince(
            sorted_.load(std::memory_order_relaxed),
            [&](const AfsFolderChange& change) {
                for (std::uint32_t n = 0; n < kSlotCount; ++n)
                    if (tables[n] && !(concerned >> n & 1u) && concerns(sources_[n], change, &memos[n]))
                        concerned |= 1u << n;
            },
            &upTo);
        for (std::uint32_t n = 0; n < kSlotCount; ++n) {
            if (!tables[n]) continue;
            const std::uint64_t seen = seen_[n].load(std::memory_order_relaxed);
            const std::uint64_t due = due_[n].load(std::memory_order_relaxed);
            if (!kept || (concerned >> n & 1u)) {
                if (due < upTo) due_[n].store(upTo, std::memory_order_release);
            } else if (due <= seen && seen < upTo) {
                // Nothing of its own to follow, before these or among them.
                seen_[n].store(upTo, std::memory_order_release);
            }
        }
        sorted_.store(upTo, std::memory_order_release);
    }
    ReleaseSRWLockExclusive(&sortLock_);
}

void AfsRegistry::refreshIfStale(std::uint32_t number) {
    if (number >= kSlotCount) return;
    sortChanges();
    const bool stale = due_[number].load(std::memory_order_acquire) > seen_[number].load(std::memory_order_acquire);
    const std::uint64_t now = GetTickCount64();
    const bool check = now - lastCheck_[number].load(std::memory_order_relaxed) >= AfsFolderWatch::kPollIntervalMs;
    if (!stale && !check) return;
    if (check) lastCheck_[number].store(now, std::memory_order_relaxed);
    (void)follow(number, check);
}

bool AfsRegistry::followMissingFile(std::uint32_t number, std::int32_t entry, const PathBuffer& path) {
    if (number >= kSlotCount || !path.text()[0]) return false;
    // The opening's error stays for the line of a file that is there.
    const DWORD openError = GetLastError();
    // By its exact name: the \\?\ form keeps a blank or a point at the end, which the
    // usual form drops (such a name is there, only not opened as written).
    const DWORD attributes = GetFileAttributesW((L"\\\\?\\" + wideText(path.text())).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(openError);
        return false;
    }
    afsFolderWatch.pollNow();
    bool changed = follow(number, false);
    // The notification may come a moment later: the file goes now, and again then.
    std::vector<AfsEntryChange> lines;
    char archiveName[kNameCapacity + 1] = {};
    AcquireSRWLockExclusive(&lock_);
    if (AfsPatchTable* table = tables[number].get()) {
        for (std::uint32_t i = 0; const AfsCandidate* c = table->candidate(entry, i); ++i) {
            if (lstrcmpiA(c->path.c_str(), path.text()) != 0) continue;
            AfsNameState gone;
            gone.folder = c->folder;
            gone.entry = entry;
            gone.path = c->path;
            AfsEntryChange change;
            if (table->applyName(gone, &change)) lines.push_back(std::move(change));
            changed = true;
            break;
        }
        std::strcpy(archiveName, archiveNames[number]);
    }
    ReleaseSRWLockExclusive(&lock_);
    reportChanges(archiveName, lines);
    SetLastError(openError);
    return changed;
}

bool AfsRegistry::follow(std::uint32_t number, bool check) {
    if (refreshing_[number].exchange(true, std::memory_order_acq_rel)) return false;
    const DWORD gameError = GetLastError();
    bool changed = false;
    Source source;
    std::uint32_t swaps = 0;
    bool filed = false;
    std::uint64_t seen = 0;
    {
        ReadGuard guard(*this);
        filed = tables[number] != nullptr;
        swaps = swaps_[number];
        if (filed) {
            source = sources_[number];
            seen = seen_[number].load(std::memory_order_acquire);
        }
    }
    if (filed) {
        const std::vector<unsigned long long> written = check ? writtenTimes(source) : source.written;
        std::uint64_t upTo = 0;
        Reach reach;
        bool kept = reachSince(source, seen, &reach, &upTo);
        bool records = !kept || reach.whole || !reach.names.empty();
        // A folder's time moved with no record of it: a record late a moment is awaited;
        // with none, the system lost it, and the table is listed again.
        if (check && written != source.written && !records && !source.recordsSinceCheck) {
            afsFolderWatch.pollNow(kLateRecordWaitMs);
            kept = reachSince(source, seen, &reach, &upTo);
            records = !kept || reach.whole || !reach.names.empty();
            if (!records) reach.whole = true;
        }
        if (!kept) reach.whole = true;
        source.written = written;
        source.recordsSinceCheck = false;
        if (reach.whole)
            changed = relist(number, source, swaps, upTo);
        else if (records)
            changed = updateNames(number, source, swaps, upTo, reach);
        records = records || reach.whole;
        AcquireSRWLockExclusive(&lock_);
        Source& held = sources_[number];
        // The slot's table is this one, or the one this listing put there: the changes up to
        // upTo are followed (a listing that failed is not tried again before the next one).
        if (tables[number] && swaps_[number] == swaps + (reach.whole && changed ? 1u : 0u)) {
            if (upTo > seen_[number].load(std::memory_order_relaxed)) seen_[number].store(upTo, std::memory_order_release);
            if (check) {
                held.written = written;
                held.recordsSinceCheck = false;
            } else if (records) {
                held.recordsSinceCheck = true;
            }
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    refreshing_[number].store(false, std::memory_order_release);
    SetLastError(gameError);
    return changed;
}

bool AfsRegistry::relist(std::uint32_t number, Source source, std::uint32_t swaps, std::uint64_t upTo) {
    std::unique_ptr<AfsPatchTable> table(new (std::nothrow) AfsPatchTable);
    if (!table) return false;
    table->listQuietly();
    if (!table->open(source.archivePath.c_str(), source.folders)) return false;
    // The lines are made under the shared lock, which readers share, and written after it.
    std::vector<AfsEntryChange> lines;
    char name[kNameCapacity + 1];
    {
        ReadGuard guard(*this);
        if (swaps_[number] != swaps || !tables[number]) return false;
        const AfsPatchTable& before = *tables[number];
        const std::uint32_t entries = table->entryCount() < before.entryCount() ? table->entryCount() : before.entryCount();
        for (std::uint32_t i = 0; debugLogOn() && i < entries; ++i) {
            const auto entry = static_cast<std::int32_t>(i);
            const char* was = before.isReplaced(entry) ? before.replacementPath(entry) : "";
            const char* now = table->isReplaced(entry) ? table->replacementPath(entry) : "";
            if (std::strcmp(was, now) != 0) lines.push_back({entry, was, now});
        }
        std::strcpy(name, archiveNames[number]);
    }
    if (beforeListingSwap_) beforeListingSwap_(number);
    bool swapped = false;
    AcquireSRWLockExclusive(&lock_);
    // A filing meanwhile built a table of its own, listed after this one began: it stays.
    if (swaps_[number] == swaps) {
        tables[number].swap(table);
        ++swaps_[number];
        source.seen = upTo;
        source.identified = sources_[number].identified;
        source.archiveSize = sources_[number].archiveSize;
        source.archiveWritten = sources_[number].archiveWritten;
        setSeen(number, upTo);
        sources_[number] = std::move(source);
        swapped = true;
    }
    ReleaseSRWLockExclusive(&lock_);
    // The old table goes with `table`, no reader holding it any more.
    table.reset();
    if (swapped) reportChanges(name, lines);
    return swapped;
}

bool AfsRegistry::updateNames(std::uint32_t number, const Source& source, std::uint32_t swaps, std::uint64_t upTo,
                              const Reach& reach) {
    std::uint32_t entryCount = 0;
    {
        ReadGuard guard(*this);
        if (swaps_[number] != swaps || !tables[number]) return false;
        entryCount = tables[number]->entryCount();
    }
    // Each name looked at on disk without the lock; the table changed under it a batch at
    // a time, so that readers wait for a few entries, never for the disk.
    std::vector<AfsNameState> states;
    states.reserve(reach.names.size());
    std::uint32_t folderIndex = 0;
    PathBuffer folder;
    for (const auto& name : reach.names) {
        if (folder.text()[0] == '\0' || name.first != folderIndex) {
            folderIndex = name.first;
            folder = joinedPath(PathBuffer(source.patchFolders[folderIndex].c_str()), source.archiveFile.c_str());
        }
        states.push_back(AfsPatchTable::examineName(entryCount, name.first, folder, name.second));
    }
    if (beforeListingSwap_) beforeListingSwap_(number);
    std::vector<AfsEntryChange> lines;
    char archiveName[kNameCapacity + 1] = {};
    bool current = true;
    for (std::size_t at = 0; at < states.size() && current; at += kNamesPerLock) {
        AcquireSRWLockExclusive(&lock_);
        current = swaps_[number] == swaps && tables[number];
        for (std::size_t i = at; current && i < states.size() && i < at + kNamesPerLock; ++i) {
            AfsEntryChange change;
            if (tables[number]->applyName(states[i], &change)) lines.push_back(std::move(change));
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    AcquireSRWLockExclusive(&lock_);
    // A newer table follows from its own listing on.
    current = swaps_[number] == swaps;
    if (current) {
        if (upTo > seen_[number].load(std::memory_order_relaxed)) seen_[number].store(upTo, std::memory_order_release);
        std::strcpy(archiveName, archiveNames[number]);
    }
    ReleaseSRWLockExclusive(&lock_);
    if (current) reportChanges(archiveName, lines);
    return !lines.empty();
}

void AfsRegistry::reportChanges(const char* archiveName, const std::vector<AfsEntryChange>& changes) {
    for (const AfsEntryChange& change : changes) {
        if (!change.now.empty())
            DebugLog("AfsTrace: %s:%d taken: %s\n", archiveName, change.entry, change.now.c_str());
        else
            DebugLog("AfsTrace: %s:%d given back: the archive's entry is read\n", archiveName, change.entry);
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

// On false, size and path stay untouched. The caller must not already hold a ReadGuard, because an
// SRW lock cannot be taken recursively.
bool AfsRegistry::replacementFor(std::uint32_t archive, std::int32_t entry, std::uint32_t* size,
                                 PathBuffer* path) const {
    ReadGuard guard(*this);
    const AfsPatchTable* table = tableFor(archive);
    if (!table || !table->isReplaced(entry)) return false;
    *size = table->replacementSize(entry);
    if (path) path->assign(table->replacementPath(entry));
    return true;
}

bool AfsRegistry::candidateFor(std::uint32_t archive, std::int32_t entry, std::uint32_t index, std::uint32_t* size,
                               PathBuffer* path) const {
    ReadGuard guard(*this);
    const AfsPatchTable* table = tableFor(archive);
    const AfsCandidate* found = table ? table->candidate(entry, index) : nullptr;
    if (!found) return false;
    *size = found->size;
    if (path) path->assign(found->path.c_str());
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
    // With no folder list set, the archive is still filed, with no entry replaced.
    afsRegistry.registerArchive(number, fileName.text(), afsPatchFolders ? *afsPatchFolders : noFolders);
}
