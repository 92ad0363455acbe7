#include "afs/afs_folder_watch.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"

#include <cstring>

AfsFolderWatch afsFolderWatch;

namespace {

// A file or folder appearing, going or renamed: what changes a table. Edits of a file's
// bytes change no table (a request takes the file as it is then).
constexpr DWORD kNameChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
// The most a watch on a share may ask for at once.
constexpr DWORD kRecordBytes = 64 * 1024;
// Completions taken at one look; the rest wait for the next.
constexpr unsigned kCompletionsPerLook = 4096;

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

// The components of a record's path, split at '\\'.
std::vector<std::wstring> componentsOf(const wchar_t* text, std::size_t length) {
    std::vector<std::wstring> parts(1);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == L'\\')
            parts.emplace_back();
        else
            parts.back() += text[i];
    }
    return parts;
}

} // namespace

struct AfsFolderWatch::Holder {
    PathBuffer folder;
    HANDLE directory = INVALID_HANDLE_VALUE; // the tree watch on the folder
    HANDLE above = INVALID_HANDLE_VALUE;     // while the folder is missing: the nearest folder above
    bool watchable = true;
    DWORD error = 0;
    OVERLAPPED overlapped{};
    DWORD records[kRecordBytes / sizeof(DWORD)]; // DWORD-aligned, as the records must be

    Holder() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Holder() {
        close();
        if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool read() {
        return ReadDirectoryChangesW(directory, records, sizeof records, TRUE, kNameChanges, nullptr, &overlapped,
                                     nullptr) != 0;
    }
    void close() {
        if (directory != INVALID_HANDLE_VALUE) {
            // The read under way writes into records: it ends before they go.
            CancelIoEx(directory, &overlapped);
            DWORD bytes = 0;
            GetOverlappedResult(directory, &overlapped, &bytes, TRUE);
            CloseHandle(directory);
            directory = INVALID_HANDLE_VALUE;
        }
        if (above != INVALID_HANDLE_VALUE) FindCloseChangeNotification(above);
        above = INVALID_HANDLE_VALUE;
    }
};

AfsFolderWatch::AfsFolderWatch() = default;
AfsFolderWatch::~AfsFolderWatch() = default;

void AfsFolderWatch::arm(Holder& h) {
    h.close();
    h.watchable = true;
    h.error = 0;
    if (isFolder(h.folder)) {
        h.directory = CreateFileA(h.folder.text(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (h.directory != INVALID_HANDLE_VALUE && h.overlapped.hEvent && h.read()) {
            openPatchFolders(h);
            return;
        }
        // A folder whose system reports no changes (some shares and virtual drives).
        h.error = GetLastError();
        h.watchable = false;
        h.close();
        return;
    }
    // Not there: the nearest folder above it tells when it comes.
    PathBuffer above = h.folder.parentFolder();
    while (above.text()[0] && !isFolder(above)) {
        const PathBuffer next = above.parentFolder();
        if (std::strcmp(next.text(), above.text()) == 0) break;
        above = next;
    }
    if (above.text()[0]) h.above = FindFirstChangeNotificationA(above.text(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
}

void AfsFolderWatch::openPatchFolders(const Holder& h) const {
    // Opened and closed at once: Wine's tree watch hears of a folder below the first level
    // only once it was opened after the watch was armed, and nothing holds a patch folder.
    // Each archive's folder in it too, for a change there before a table lists it.
    for (const Patch& patch : patches_) {
        if (lstrcmpiA(patch.holder.c_str(), h.folder.text()) != 0) continue;
        const std::wstring folder = wideText(patch.folder.text()) + L"\\";
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == L'.') continue;
            WIN32_FIND_DATAW inside;
            const HANDLE below = FindFirstFileW((folder + found.cFileName + L"\\*").c_str(), &inside);
            if (below != INVALID_HANDLE_VALUE) FindClose(below);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
}

void AfsFolderWatch::watch(const PathBuffer& given) {
    if (!given.text()[0]) return;
    // D:\mods\patches\ is held by D:\mods, not by itself.
    std::string text = given.text();
    if (text.size() > 3 && text.back() == '\\') text.pop_back();
    const PathBuffer folder(text.c_str());
    bool root = false;
    bool followed = true;
    DWORD error = 0;
    {
        ExclusiveLock lock(lock_);
        for (const Patch& p : patches_)
            if (lstrcmpiA(p.folder.text(), folder.text()) == 0) return;
        const PathBuffer holderFolder = folder.parentFolder();
        // A drive root has no folder above it to hold it.
        root = !holderFolder.text()[0] || lstrcmpiA(holderFolder.text(), folder.text()) == 0;
        patches_.push_back(Patch{folder, holderFolder.text(), !root});
        if (!root) {
            Holder* holder = nullptr;
            for (auto& h : holders_)
                if (lstrcmpiA(h->folder.text(), holderFolder.text()) == 0) holder = h.get();
            if (!holder) {
                holders_.emplace_back(new Holder);
                holder = holders_.back().get();
                holder->folder = holderFolder;
                arm(*holder);
            } else if (holder->directory != INVALID_HANDLE_VALUE) {
                openPatchFolders(*holder);
            }
            followed = holder->watchable;
            error = holder->error;
            patches_.back().followed = followed;
        }
    }
    if ((followed && !root) || !isFolder(folder)) return;
    DebugLog("%s\n", afsNotFollowedText(folder.text(), root, error).c_str());
}

std::string afsNotFollowedText(const char* patchFolder, bool driveRoot, unsigned long error) {
    return std::string("Patch folder ") + patchFolder + " is not followed while the game runs (" +
           (driveRoot ? std::string("a drive root") : "error " + std::to_string(error)) +
           "): a change in it counts when the game loads the archive again";
}

bool afsFolderFollowable(const PathBuffer& patchFolder, bool* driveRoot, unsigned long* error) {
    *error = 0;
    std::string text = patchFolder.text();
    if (text.size() > 3 && text.back() == '\\') text.pop_back();
    const PathBuffer folder(text.c_str());
    const PathBuffer holder = folder.parentFolder();
    *driveRoot = !holder.text()[0] || lstrcmpiA(holder.text(), folder.text()) == 0;
    if (*driveRoot) return false;
    // The watch's own steps, ended at once.
    const HANDLE directory =
        CreateFileA(holder.text(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static DWORD records[kRecordBytes / sizeof(DWORD)];
    const bool armed = overlapped.hEvent &&
                       ReadDirectoryChangesW(directory, records, sizeof records, TRUE, kNameChanges, nullptr,
                                             &overlapped, nullptr);
    if (!armed) *error = GetLastError();
    if (armed) {
        CancelIoEx(directory, &overlapped);
        DWORD bytes = 0;
        GetOverlappedResult(directory, &overlapped, &bytes, TRUE);
    }
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    CloseHandle(directory);
    return armed;
}

bool AfsFolderWatch::followed(const PathBuffer& folder) const {
    AcquireSRWLockShared(&lock_);
    bool result = true;
    for (const Patch& p : patches_)
        if (lstrcmpiA(p.folder.text(), folder.text()) == 0) result = p.followed;
    ReleaseSRWLockShared(&lock_);
    return result;
}

void AfsFolderWatch::add(AfsFolderChange change) {
    changes_.push_back(std::move(change));
    if (changes_.size() > kKeptChanges) changes_.pop_front();
    latest_.fetch_add(1, std::memory_order_acq_rel);
}

void AfsFolderWatch::readRecords(Holder& h, DWORD bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(h.records);
    bool patchFolderMoved = false; // or an archive's folder: opened for Wine to hear inside
    // A burst of records names one archive's folder again and again: converted once.
    std::wstring lastArchiveFolder;
    std::string lastArchiveFolderText;
    auto archiveFolderText = [&](const std::wstring& wide) -> const std::string& {
        if (lastArchiveFolderText.empty() || wide != lastArchiveFolder) {
            lastArchiveFolder = wide;
            lastArchiveFolderText = ansiText(wide.c_str());
        }
        return lastArchiveFolderText;
    };
    const std::string holder = h.folder.text();
    for (DWORD offset = 0; offset + sizeof(FILE_NOTIFY_INFORMATION) <= bytes + sizeof(WCHAR);) {
        const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at + offset);
        const std::vector<std::wstring> parts = componentsOf(record->FileName, record->FileNameLength / sizeof(WCHAR));
        AfsFolderChange change;
        change.holder = holder;
        if (parts.size() == 1) {
            change.kind = AfsFolderChange::Kind::PatchFolder;
            change.name = parts[0];
            const std::string name = ansiText(parts[0].c_str());
            bool ours = false;
            for (const Patch& p : patches_)
                ours = ours || (lstrcmpiA(p.holder.c_str(), h.folder.text()) == 0 &&
                                lstrcmpiA(p.folder.fileName(), name.c_str()) == 0);
            if (ours) {
                add(change);
                patchFolderMoved = true;
            }
        } else if (parts.size() == 2) {
            change.kind = AfsFolderChange::Kind::ArchiveFolder;
            change.archiveFolder = archiveFolderText(parts[1]);
            add(change);
            patchFolderMoved = true;
        } else if (parts.size() == 3) {
            change.kind = AfsFolderChange::Kind::Name;
            change.archiveFolder = archiveFolderText(parts[1]);
            change.name = parts[2];
            add(std::move(change));
        }
        // Deeper names lie in folders inside an archive's folder, which are not searched.
        if (record->NextEntryOffset == 0) break;
        offset += record->NextEntryOffset;
    }
    if (patchFolderMoved) openPatchFolders(h);
}

void AfsFolderWatch::look() {
    for (auto& holder : holders_) {
        Holder& h = *holder;
        if (h.directory != INVALID_HANDLE_VALUE) {
            for (unsigned taken = 0; taken < kCompletionsPerLook; ++taken) {
                if (WaitForSingleObject(h.overlapped.hEvent, 0) != WAIT_OBJECT_0) break;
                DWORD bytes = 0;
                const bool done = GetOverlappedResult(h.directory, &h.overlapped, &bytes, FALSE) != 0;
                if (done && bytes != 0) readRecords(h, bytes);
                // No records: more came than the buffer holds. Everything below counts.
                if (done && bytes == 0) add({AfsFolderChange::Kind::Everything, h.folder.text(), {}, {}});
                // Armed again on the same handle; the folder itself gone, or the watch
                // refused: watched afresh, from above when it is gone.
                if (done && h.read()) continue;
                arm(h);
                add({AfsFolderChange::Kind::Everything, h.folder.text(), {}, {}});
                break;
            }
        } else if (h.above != INVALID_HANDLE_VALUE && WaitForSingleObject(h.above, 0) == WAIT_OBJECT_0) {
            // A folder came or went above: the nearest existing one may be another now.
            arm(h);
            if (h.directory != INVALID_HANDLE_VALUE) add({AfsFolderChange::Kind::Everything, h.folder.text(), {}, {}});
        }
    }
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

void AfsFolderWatch::pollNow(DWORD waitMs) {
    const DWORD gameError = GetLastError();
    if (waitMs != 0) {
        std::vector<HANDLE> events;
        {
            AcquireSRWLockShared(&lock_);
            for (auto& h : holders_)
                if (h->directory != INVALID_HANDLE_VALUE) events.push_back(h->overlapped.hEvent);
            ReleaseSRWLockShared(&lock_);
        }
        if (!events.empty() && events.size() <= MAXIMUM_WAIT_OBJECTS)
            WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, waitMs);
    }
    ExclusiveLock lock(lock_);
    lastLook_.store(GetTickCount64(), std::memory_order_relaxed);
    look();
    SetLastError(gameError);
}

bool AfsFolderWatch::changesSince(std::uint64_t since, std::vector<AfsFolderChange>* changes,
                                  std::uint64_t* upTo) const {
    return visitChangesSince(since, [changes](const AfsFolderChange& change) { changes->push_back(change); }, upTo);
}

bool AfsFolderWatch::visitChangesSince(std::uint64_t since, const std::function<void(const AfsFolderChange&)>& visit,
                                       std::uint64_t* upTo) const {
    AcquireSRWLockShared(&lock_);
    const std::uint64_t latest = latest_.load(std::memory_order_acquire);
    *upTo = latest;
    bool whole = true;
    if (since < latest) {
        const std::uint64_t first = latest - changes_.size() + 1;
        if (since + 1 < first) {
            whole = false;
        } else {
            for (std::size_t i = static_cast<std::size_t>(since + 1 - first); i < changes_.size(); ++i)
                visit(changes_[i]);
        }
    }
    ReleaseSRWLockShared(&lock_);
    return whole;
}
