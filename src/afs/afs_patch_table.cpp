#include "afs/afs_patch_table.h"

#include "afs/afs_format.h"
#include "afs/afs_request.h"
#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "core/path_buffer.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

namespace {

// The sharing of every opening of a replacement: others may read it, delete it or rename it
// (the bytes of an open file stay whole under its handle), never write it: a program that
// holds it open for writing makes the opening fail, and one that means to write it waits
// until the game has read it.
constexpr DWORD kReplacementSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

// A listed name in the ANSI code page, the form every later opening uses; it survives
// when that form names the same file again.
// A name of ASCII characters alone (nearly every patch file's) is the same bytes in every
// ANSI code page: it is copied, without the two conversions a name's round trip costs.
class AnsiName {
public:
    explicit AnsiName(const wchar_t* wide) {
        if (copyAscii(wide)) return;
        text_ = ansiText(wide);
        survives_ = survivesAnsiCodePage(wide, text_);
    }
    const char* text() const { return text_.c_str(); }
    bool survives() const { return survives_; }

private:
    bool copyAscii(const wchar_t* wide) {
        std::size_t length = 0;
        while (wide[length]) {
            if (wide[length] >= 0x80) return false;
            ++length;
        }
        text_.resize(length);
        for (std::size_t i = 0; i < length; ++i) text_[i] = static_cast<char>(wide[i]);
        survives_ = true;
        return true;
    }

    std::string text_;
    bool survives_ = true;
};

// Joins one scanned folder with the names its enumeration yields, each exactly as
// PathBuffer::join would. That join runs the whole path through the shell's
// canonicalization on every call, the largest cost of a scan after the enumeration. The
// canonicalization rewrites only "." and ".." components, so the join of a plain name
// (ASCII letters, digits, '_' and '-', with single points inside) is the folder's joined
// form followed by the name: the folder is joined once with a plain probe name and, when
// the probe comes back whole at the end, that prefix serves every plain name.
class FolderJoin {
public:
    explicit FolderJoin(const PathBuffer& folder)
        : folder_(folder), folderLength_(std::strlen(folder.text())) {
        const PathBuffer probe = folder.join(kProbe);
        const char* text = probe.text();
        const std::size_t length = std::strlen(text);
        usable_ = folderLength_ != 0 && length >= 2 && text[length - 1] == kProbe[0] && text[length - 2] == '\\';
        if (!usable_) return;
        prefixLength_ = length - 1;
        std::memcpy(joined_, text, prefixLength_);
    }

    PathBuffer operator()(const char* name) {
        const std::size_t nameLength = std::strlen(name);
        if (!usable_ || !isPlain(name, nameLength)) return folder_.join(name);
        // PathBuffer::join's length rule: the texts with one separator must fit.
        if (folderLength_ + 1 + nameLength > PathBuffer::maxLength) return PathBuffer();
        if (prefixLength_ + nameLength > PathBuffer::maxLength) return folder_.join(name);
        std::memcpy(joined_ + prefixLength_, name, nameLength + 1);
        return PathBuffer(joined_);
    }

private:
    static constexpr char kProbe[] = "x";

    static bool isPlain(const char* name, std::size_t length) {
        if (length == 0 || name[0] == '.' || name[length - 1] == '.') return false;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = name[i];
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '-' || (c == '.' && name[i + 1] != '.');
            if (!plain) return false;
        }
        return true;
    }

    const PathBuffer& folder_;
    std::size_t folderLength_;
    std::size_t prefixLength_ = 0;
    bool usable_ = false;
    char joined_[PathBuffer::capacity] = {};
};

// The refusals a modder cannot see in the folder itself.
void reportRefusal(const afs::ScanFinding& finding) {
    switch (finding.verdict) {
    case afs::ScanVerdict::TooLarge:
        DebugLog("Init patch file %s\\%s not taken: %s (%llu bytes)\n", finding.folder, finding.name,
                 afs::scanVerdictReason(finding), static_cast<unsigned long long>(finding.size));
        return;
    case afs::ScanVerdict::NameNotInCodePage:
    case afs::ScanVerdict::MarkedHidden:
    case afs::ScanVerdict::MarkedSystem:
    case afs::ScanVerdict::MarkedHiddenAndSystem:
        if (finding.error)
            DebugLog("Init patch file %s\\%s not taken: %s (error %lu)\n", finding.folder, finding.name,
                     afs::scanVerdictReason(finding), static_cast<unsigned long>(finding.error));
        else
            DebugLog("Init patch file %s\\%s not taken: %s\n", finding.folder, finding.name,
                     afs::scanVerdictReason(finding));
        return;
    default: return;
    }
}

bool pathsEqual(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

} // namespace

PathBuffer patchFolderPath(const PathBuffer& pluginFolder, const std::string& patchFolder) {
    // Windows takes '/' for '\\'; the paths the log and the checker show use one of them.
    std::string text = patchFolder;
    for (char& c : text)
        if (c == '/') c = '\\';
    PathBuffer folder(text.c_str());
    if (folder.isRelative()) folder = joinedPath(pluginFolder, text.c_str());
    return folder;
}

void* openReplacementFile(const char* path) {
    return CreateFileA(path, GENERIC_READ, kReplacementSharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool replacementBeingWritten(const char* path) {
    // The opening failed for want of write sharing, not of read sharing: the holder lets
    // others read, so it holds the file for writing.
    const DWORD error = GetLastError();
    const HANDLE probe = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        SetLastError(error);
        return false;
    }
    CloseHandle(probe);
    SetLastError(error);
    return true;
}

namespace afs {

const char* scanVerdictReason(const ScanFinding& finding) {
    switch (finding.verdict) {
    case ScanVerdict::Taken: return "taken";
    case ScanVerdict::NotAFile: return "a folder inside an archive's patch folder is not searched";
    case ScanVerdict::NoSuchEntry: return "number out of range";
    case ScanVerdict::PathTooLong: return "its path is longer than 259 bytes";
    case ScanVerdict::NameNotInCodePage: return "its name does not survive the ANSI code page";
    case ScanVerdict::CannotOpen:
        return "it cannot be opened for reading while others may read and delete it";
    case ScanVerdict::BeingWritten: return "it is being written";
    case ScanVerdict::FolderUnreadable: return "the folder cannot be listed";
    case ScanVerdict::NoMemory: return "no memory for its path";
    case ScanVerdict::TooLarge: return "it is larger than the game can be handed (2147481600 bytes)";
    case ScanVerdict::ResourceFile:
        if (finding.name[0] == '\0')
            return "it lies inside a __MACOSX folder, which holds only the resource files that archives made "
                   "on another system leave: nothing in it is taken";
        if (isResourceFolderName(finding.name))
            return "a folder of the resource files that archives made on another system leave, never read";
        return "a resource file that archives made on another system leave beside each file (its name starts "
               "with ._), never a game file";
    case ScanVerdict::MarkedHidden: return "it is marked hidden, so Explorer does not show it";
    case ScanVerdict::MarkedSystem: return "it is marked as a system file";
    case ScanVerdict::MarkedHiddenAndSystem: return "it is marked hidden and as a system file";
    case ScanVerdict::NotAPatchName: break;
    }
    switch (finding.nameVerdict) {
    case PatchFileVerdict::NoUnderscore: return "no underscore";
    case PatchFileVerdict::NotANumber: return "not a number after the last underscore";
    case PatchFileVerdict::NumberTooLarge: return "number out of range (beyond 32 bits)";
    case PatchFileVerdict::NoExtension: return "no extension after the number";
    case PatchFileVerdict::WrongExtension: return "wrong extension (bin or adx is taken)";
    case PatchFileVerdict::NamesEntry: break;
    }
    return "not a patch file name";
}

const char* openFailureAdvice(std::uint32_t error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "the file is gone, or Windows does not open its name as written (a blank or a point at the "
               "end of a name is dropped): rename it";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return "Windows does not open its name as written (a character Windows does not allow in a name, or a "
               "path too long): rename it";
    case ERROR_ACCESS_DENIED:
        return "access to it is refused: give your account the right to read it (or it is a folder)";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "another program holds it: close the program that holds it";
    default:
        return "see the system's error number";
    }
}

} // namespace afs

void AfsPatchTable::FreeMemory::operator()(void* memory) const { std::free(memory); }

AfsPatchTable::AfsPatchTable() = default;
AfsPatchTable::~AfsPatchTable() = default;

bool AfsPatchTable::open(const char* archivePath, const PatchFolderList& folders) {
    return open(archivePath, folders, joinedPath(PathBuffer::exeFolder(), "kelmora"));
}

bool AfsPatchTable::open(const char* archivePath, const PatchFolderList& folders,
                         const PathBuffer& pluginFolder, const afs::ScanListener& listener) {
    std::FILE* file = std::fopen(archivePath, "rb");
    if (!file) return false;

    unsigned char header[afs::kHeaderSize];
    std::uint32_t count = 0;
    std::uint32_t blockSize = 0;
    const bool isArchive =
        std::fread(header, 1, sizeof header, file) == sizeof header &&
        afs::readArchiveHeader(header, sizeof header, &count);
    // The block must fit 32-bit sizes and memory; otherwise nothing is built rather than a
    // short table written past its end.
    const bool fits = isArchive && afs::tocSizeFor(count, &blockSize) &&
                      count <= SIZE_MAX / sizeof(std::uint32_t);
    if (fits) {
        // calloc: large zeroed blocks come zeroed from the system, untouched until used.
        tocMarked.reset(static_cast<unsigned char*>(std::calloc(blockSize, 1)));
        tocResized.reset(static_cast<unsigned char*>(std::malloc(blockSize)));
    }
    if (!fits || !tocMarked || !tocResized) {
        tocMarked.reset();
        tocResized.reset();
        std::fclose(file);
        return false;
    }

    // The whole block in one read; a short archive leaves zeros after its end.
    std::rewind(file);
    (void)std::fread(tocMarked.get(), 1, blockSize, file);
    std::fclose(file);
    std::memcpy(tocResized.get(), tocMarked.get(), blockSize);
    tocSize = blockSize;
    entryCount_ = count;

    PathBuffer archive(archivePath);
    const char* archiveFileName = archive.fileName();
    for (std::uint32_t k = 0; k < folders.size(); ++k) {
        // The archive's own folder inside the patch folder.
        PathBuffer folder = joinedPath(patchFolderPath(pluginFolder, folders[k]), archiveFileName);
        if (!folder.exists()) continue;
        if (!quiet_) DebugLog("Init folder %s\n", folder.text());
        scannedFolder_ = k;
        scanFolder(folder, listener);
    }
    return true;
}

void AfsPatchTable::scanFolder(const PathBuffer& folder, const afs::ScanListener& listener) {
    // Listed by its full path, so that the current directory, which may be too long to be
    // remembered and restored, stays the game's.
    std::wstring pattern = wideText(folder.text());
    if (pattern.empty()) return;
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';

    afs::ScanFinding finding;
    finding.folder = folder.text();
    // A copy of a pack's resource files, whatever their names say.
    if (afs::liesInResourceFolder(folder.text())) {
        finding.verdict = afs::ScanVerdict::ResourceFile;
        DebugLog("Init folder %s not searched: %s\n", folder.text(), afs::scanVerdictReason(finding));
        if (listener) listener(finding);
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        finding.error = GetLastError();
        finding.verdict = afs::ScanVerdict::FolderUnreadable;
        if (finding.error != ERROR_FILE_NOT_FOUND && listener) listener(finding);
        return;
    }
    FolderJoin join(folder);
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
        const AnsiName name(found.cFileName);
        finding.name = name.text();
        finding.entry = -1;
        finding.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        finding.error = 0;
        finding.nameVerdict = afs::PatchFileVerdict::NamesEntry;
        const PathBuffer path = name.text()[0] ? join(name.text()) : PathBuffer();
        finding.path = path.text();
        finding.verdict = judge(entryCount_, found.dwFileAttributes, name.survives(), path, &finding);
        if (finding.verdict == afs::ScanVerdict::Taken) {
            if (!takeFile(finding.entry, static_cast<std::uint32_t>(finding.size), path))
                finding.verdict = afs::ScanVerdict::NoMemory;
        } else {
            reportRefusal(finding);
        }
        if (listener) listener(finding);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

afs::ScanVerdict AfsPatchTable::judge(std::uint32_t entryCount, unsigned long attributes, bool nameSurvives,
                                      const PathBuffer& path, afs::ScanFinding* finding) {
    // Only files replace entries.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return afs::isResourceFolderName(finding->name) ? afs::ScanVerdict::ResourceFile : afs::ScanVerdict::NotAFile;
    if (afs::isResourceFileName(finding->name)) return afs::ScanVerdict::ResourceFile;
    finding->nameVerdict = afs::classifyPatchFileName(finding->name, &finding->entry);
    if (finding->nameVerdict != afs::PatchFileVerdict::NamesEntry) return afs::ScanVerdict::NotAPatchName;
    // A number with no entry in this archive has no field or slot.
    if (finding->entry < 0 || static_cast<std::uint32_t>(finding->entry) >= entryCount)
        return afs::ScanVerdict::NoSuchEntry;
    // What Explorer does not show would replace an entry unseen: a copy hidden away, a
    // file some tool marked as its own.
    const bool hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        return hidden ? afs::ScanVerdict::MarkedHiddenAndSystem : afs::ScanVerdict::MarkedSystem;
    if (hidden) return afs::ScanVerdict::MarkedHidden;
    // The game would open the '?' form: another file, or none.
    if (!nameSurvives) return afs::ScanVerdict::NameNotInCodePage;
    // A path too long for a slot names nothing that could be opened.
    if (path.text()[0] == '\0') return afs::ScanVerdict::PathTooLong;
    // The listing's size: whether the file opens, and its size then, are the request's.
    if (finding->size > kAfsLargestHandedSize) return afs::ScanVerdict::TooLarge;
    return afs::ScanVerdict::Taken;
}

bool AfsPatchTable::takeFile(std::int32_t entry, std::uint32_t size, const PathBuffer& path) {
    const std::uint32_t i = static_cast<std::uint32_t>(entry);
    AfsCandidate taken;
    taken.folder = scannedFolder_;
    taken.order = ++takenCount_;
    taken.size = size;
    taken.path = path.text();
    // A listing visits the folders in order: the new file goes last, where the winner is.
    candidates_[i].push_back(std::move(taken));
    writeFields(i);
    if (!quiet_) DebugLog("Init patch file %s\n", path.text());
    return true;
}

void AfsPatchTable::writeFields(std::uint32_t entry) {
    unsigned char* offset = tocMarked.get() + afs::entryOffsetField(entry);
    unsigned char* size = tocResized.get() + afs::entrySizeField(entry);
    const auto found = candidates_.find(entry);
    if (found != candidates_.end() && !found->second.empty()) {
        afs::writeLittleEndian32(offset, afs::kReplacedMark);
        afs::writeLittleEndian32(size, found->second.back().size);
        return;
    }
    // The archive's own fields: each copy keeps the one the other replaces.
    afs::writeLittleEndian32(offset, afs::readLittleEndian32(tocResized.get() + afs::entryOffsetField(entry)));
    afs::writeLittleEndian32(size, afs::readLittleEndian32(tocMarked.get() + afs::entrySizeField(entry)));
}

AfsNameState AfsPatchTable::examineName(std::uint32_t entryCount, std::uint32_t folderIndex, const PathBuffer& folder,
                                        const std::wstring& wideName) {
    AfsNameState state;
    state.folder = folderIndex;
    const AnsiName name(wideName.c_str());
    if (!afs::patchFileEntry(name.text(), &state.entry) || state.entry < 0 ||
        static_cast<std::uint32_t>(state.entry) >= entryCount) {
        state.entry = -1;
        return state;
    }
    FolderJoin join(folder);
    const PathBuffer path = name.text()[0] ? join(name.text()) : PathBuffer();
    state.path = path.text();
    if (state.path.empty()) return state;
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::wstring wide = wideText(folder.text());
    if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
    wide += wideName;
    // Gone, or never there: the name leaves its entry.
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return state;
    afs::ScanFinding finding;
    finding.folder = folder.text();
    finding.name = name.text();
    finding.path = state.path.c_str();
    finding.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    finding.verdict = judge(entryCount, data.dwFileAttributes, name.survives(), path, &finding);
    state.taken = finding.verdict == afs::ScanVerdict::Taken;
    state.size = static_cast<std::uint32_t>(finding.size);
    if (!state.taken) reportRefusal(finding);
    return state;
}

bool AfsPatchTable::applyName(const AfsNameState& state, AfsEntryChange* change) {
    if (!holdsEntry(state.entry) || state.path.empty()) return false;
    const std::uint32_t i = static_cast<std::uint32_t>(state.entry);
    auto found = candidates_.find(i);
    if (found == candidates_.end()) {
        if (!state.taken) return false;
        found = candidates_.emplace(i, std::vector<AfsCandidate>()).first;
    }
    std::vector<AfsCandidate>& list = found->second;
    const std::string was = list.empty() ? std::string() : list.back().path;
    for (auto it = list.begin(); it != list.end();) {
        if (it->folder == state.folder && pathsEqual(it->path, state.path))
            it = list.erase(it);
        else
            ++it;
    }
    if (state.taken) {
        AfsCandidate taken;
        taken.folder = state.folder;
        taken.order = ++takenCount_;
        taken.size = state.size;
        taken.path = state.path;
        // After every file of its folder and the earlier folders, before the later folders'.
        auto at = list.begin();
        while (at != list.end() && at->folder <= state.folder) ++at;
        list.insert(at, std::move(taken));
    }
    const std::string now = list.empty() ? std::string() : list.back().path;
    if (list.empty()) candidates_.erase(found);
    writeFields(i);
    if (was == now) return false;
    change->entry = state.entry;
    change->was = was;
    change->now = now;
    return true;
}

std::uint32_t AfsPatchTable::candidateCount(std::int32_t entry) const {
    if (!holdsEntry(entry)) return 0;
    const auto found = candidates_.find(static_cast<std::uint32_t>(entry));
    return found == candidates_.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
}

const AfsCandidate* AfsPatchTable::candidate(std::int32_t entry, std::uint32_t index) const {
    if (!holdsEntry(entry)) return nullptr;
    const auto found = candidates_.find(static_cast<std::uint32_t>(entry));
    if (found == candidates_.end() || index >= found->second.size()) return nullptr;
    return &found->second[found->second.size() - 1 - index];
}

std::size_t AfsPatchTable::heldBytes() const {
    std::size_t bytes = 2 * std::size_t{tocSize} + candidates_.bucket_count() * sizeof(void*);
    for (const auto& entry : candidates_) {
        // A node: its links, its key and its list; each list's candidates and their paths.
        bytes += 2 * sizeof(void*) + sizeof(entry);
        for (const AfsCandidate& c : entry.second)
            bytes += sizeof(AfsCandidate) + (c.path.capacity() > 15 ? c.path.capacity() + 1 : 0);
    }
    return bytes;
}

bool AfsPatchTable::holdsEntry(std::int32_t entry) const {
    return entry >= 0 && static_cast<std::uint32_t>(entry) < entryCount_;
}

bool AfsPatchTable::isReplaced(std::int32_t entry) const {
    if (!holdsEntry(entry)) return false;
    const std::uint32_t i = static_cast<std::uint32_t>(entry);
    return afs::readLittleEndian32(tocMarked.get() + afs::entryOffsetField(i)) == afs::kReplacedMark &&
           candidates_.count(i) != 0;
}

std::uint32_t AfsPatchTable::replacementSize(std::int32_t entry) const {
    if (!holdsEntry(entry)) return 0;
    return afs::readLittleEndian32(tocResized.get() + afs::entrySizeField(static_cast<std::uint32_t>(entry)));
}

std::uint32_t AfsPatchTable::exchangeSeenSize(std::int32_t entry, std::uint32_t size) const {
    if (!isReplaced(entry)) return 0xFFFFFFFFu;
    // The size field of a replaced entry: 4-aligned in its block, so one atomic word.
    auto* field = reinterpret_cast<std::uint32_t*>(tocResized.get() + afs::entrySizeField(static_cast<std::uint32_t>(entry)));
    return __atomic_exchange_n(field, size, __ATOMIC_RELAXED);
}

const char* AfsPatchTable::replacementPath(std::int32_t entry) const {
    const AfsCandidate* replacing = candidate(entry, 0);
    return replacing ? replacing->path.c_str() : "";
}
