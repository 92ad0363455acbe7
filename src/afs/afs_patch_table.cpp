#include "afs/afs_patch_table.h"

#include "afs/afs_format.h"
#include "afs/afs_paths.h"
#include "core/debug_log.h"
#include "core/path_buffer.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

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

} // namespace

PathBuffer patchFolderPath(const PathBuffer& pluginFolder, const std::string& patchFolder) {
    PathBuffer folder(patchFolder.c_str());
    if (folder.isRelative()) folder = afs::joinedPath(pluginFolder, patchFolder.c_str());
    return folder;
}

void AfsPatchTable::FreeMemory::operator()(void* memory) const { std::free(memory); }

AfsPatchTable::AfsPatchTable() = default;
AfsPatchTable::~AfsPatchTable() = default;

bool AfsPatchTable::open(const char* archivePath, const PatchFolderList& folders) {
    return open(archivePath, folders, afs::joinedPath(PathBuffer::exeFolder(), "kelmora"));
}

bool AfsPatchTable::open(const char* archivePath, const PatchFolderList& folders,
                         const PathBuffer& pluginFolder) {
    std::FILE* file = std::fopen(archivePath, "rb");
    if (!file) return false;

    unsigned char header[afs::kHeaderSize];
    std::uint32_t count = 0;
    std::uint32_t blockSize = 0;
    const bool isArchive =
        std::fread(header, 1, sizeof header, file) == sizeof header &&
        afs::readArchiveHeader(header, sizeof header, &count);
    // The block and the path slots must fit 32-bit sizes and memory; otherwise nothing is
    // built rather than a short table written past its end.
    const bool fits = isArchive && afs::tocSizeFor(count, &blockSize) &&
                      count <= 0xFFFFFFFFu / kPathSlotSize;
    if (fits) {
        // calloc: large zeroed blocks come zeroed from the system, untouched until used.
        // Empty slots: an archive whose own table holds the replaced mark as an offset
        // must not make an entry with no file look replaced.
        replacementPaths.reset(static_cast<char*>(std::calloc(count, kPathSlotSize)));
        tocMarked.reset(static_cast<unsigned char*>(std::calloc(blockSize, 1)));
        tocResized.reset(static_cast<unsigned char*>(std::malloc(blockSize)));
    }
    if (!fits || !tocMarked || !tocResized || (count != 0 && !replacementPaths)) {
        tocMarked.reset();
        tocResized.reset();
        replacementPaths.reset();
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
    for (const std::string& patchFolder : folders) {
        // The archive's own folder inside the patch folder.
        PathBuffer folder =
            afs::joinedPath(patchFolderPath(pluginFolder, patchFolder), archiveFileName);
        if (!folder.exists()) continue;
        DebugLog("Init folder %s\n", folder.text());
        scanFolder(folder);
    }
    return true;
}

void AfsPatchTable::scanFolder(const PathBuffer& folder) {
    PathBuffer remembered = PathBuffer::currentDirectory();
    if (!SetCurrentDirectoryA(folder.text())) return;

    FolderJoin join(folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*_*.*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only files replace entries; this passes over "." and ".." as well.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            std::int32_t entry = 0;
            if (!afs::patchFileEntry(found.cFileName, &entry)) continue;
            // A number with no entry in this archive has no field or slot: passed over.
            if (!holdsEntry(entry)) continue;
            // A path too long for a slot names nothing that could be opened.
            const PathBuffer path = join(found.cFileName);
            if (path.text()[0] == '\0') continue;
            takeFile(entry, found.nFileSizeLow, path);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    PathBuffer::setCurrentDirectory(remembered);
}

void AfsPatchTable::takeFile(std::int32_t entry, std::uint32_t size, const PathBuffer& path) {
    const std::uint32_t i = static_cast<std::uint32_t>(entry);
    afs::writeLittleEndian32(tocMarked.get() + afs::entryOffsetField(i), afs::kReplacedMark);
    afs::writeLittleEndian32(tocResized.get() + afs::entrySizeField(i), size);
    char* text = slot(i);
    std::strncpy(text, path.text(), kPathSlotSize - 1);
    text[kPathSlotSize - 1] = '\0';
    DebugLog("Init patch file %s\n", text);
}

bool AfsPatchTable::holdsEntry(std::int32_t entry) const {
    return entry >= 0 && static_cast<std::uint32_t>(entry) < entryCount_;
}

bool AfsPatchTable::isReplaced(std::int32_t entry) const {
    if (!holdsEntry(entry)) return false;
    const std::uint32_t i = static_cast<std::uint32_t>(entry);
    return afs::readLittleEndian32(tocMarked.get() + afs::entryOffsetField(i)) == afs::kReplacedMark &&
           slot(i)[0] != '\0';
}

std::uint32_t AfsPatchTable::replacementSize(std::int32_t entry) const {
    if (!holdsEntry(entry)) return 0;
    return afs::readLittleEndian32(tocResized.get() + afs::entrySizeField(static_cast<std::uint32_t>(entry)));
}

const char* AfsPatchTable::replacementPath(std::int32_t entry) const {
    return holdsEntry(entry) ? slot(static_cast<std::uint32_t>(entry)) : "";
}

char* AfsPatchTable::slot(std::uint32_t entry) const {
    return replacementPaths.get() + std::size_t{entry} * kPathSlotSize;
}
