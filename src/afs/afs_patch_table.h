// One archive's table of replaced entries: its table of contents as read from disk and,
// for every entry that a loose file in a patch folder replaces, the replacement's size and
// full path. Built once per load of the archive, then read-only. Only replaced entries
// hold a path: a game process is 32-bit, and an archive of tens of thousands of entries
// usually has a few hundred replaced.
#ifndef KELMORA_AFS_AFS_PATCH_TABLE_H
#define KELMORA_AFS_AFS_PATCH_TABLE_H
#include "afs/afs_scan_verdict.h"

#include "core/path_buffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The PatchFolder texts in configuration order, not resolved.
using PatchFolderList = std::vector<std::string>;

// The folder that one PatchFolder text names: a relative text is taken from the plug-in
// folder; '/' is written as '\\'. Inside it, each archive has a folder named like its file.
PathBuffer patchFolderPath(const PathBuffer& pluginFolder, const std::string& patchFolder);

// Opens a replacement file as the game's reads use it: read access, others may go on
// reading and deleting it but not write it, and only a file that exists. The Windows
// handle, or INVALID_HANDLE_VALUE with the thread's last error set by the opening.
void* openReplacementFile(const char* path);
// After openReplacementFile failed with a sharing violation: true when another program
// holds the file open for writing (it lets others read), false when it shares nothing.
// The thread's last error stays the opening's.
bool replacementBeingWritten(const char* path);

class AfsPatchTable {
public:
    AfsPatchTable();
    ~AfsPatchTable();
    AfsPatchTable(const AfsPatchTable&) = delete;
    AfsPatchTable& operator=(const AfsPatchTable&) = delete;

    // Reads the archive's header and table of contents and scans the candidate folder of
    // every patch folder, in list order (a later folder overrides an earlier one). False,
    // with the table left empty, when the file cannot be read, is not an archive, or its
    // entry count needs more memory than can be had. Relative PatchFolder texts are taken
    // from the plug-in folder of the running game, or from the one given.
    bool open(const char* archivePath, const PatchFolderList& folders);
    // listener, when given, hears the verdict on every name of every candidate folder.
    bool open(const char* archivePath, const PatchFolderList& folders,
              const PathBuffer& pluginFolder, const afs::ScanListener& listener = {});
    // Takes every patch file of one candidate folder from its listing alone (names,
    // attributes, sizes), listing it by its full path: the process's current directory is
    // never changed and no file is opened (whether a file opens is the request's question).
    // A file is taken only when its name survives the ANSI code page and it is no larger
    // than the game can be handed; those two refusals are logged, the other names are
    // passed over silently.
    void scanFolder(const PathBuffer& folder, const afs::ScanListener& listener = {});

    // An entry is replaced when its offset in tocMarked is the replaced mark and a file was
    // taken for it. Numbers outside 0..N-1 are never replaced; their size is 0, path "".
    bool isReplaced(std::int32_t entry) const;
    std::uint32_t replacementSize(std::int32_t entry) const;
    // The size the game was handed last for a replaced entry, in place of the size listed:
    // gives the one before (the listed size the first time). Atomic: read hooks on several
    // threads may call it on one table.
    std::uint32_t exchangeSeenSize(std::int32_t entry, std::uint32_t size) const;
    const char* replacementPath(std::int32_t entry) const;
    // Every file taken for a replaced entry, the one that wins first, then the ones it
    // overrode, latest first (an earlier folder's file); empty for an entry not replaced.
    void listedFiles(std::int32_t entry, std::vector<std::string>* files) const;

    // A table listed again while the game runs: no "Init" line for what it takes (the
    // registry says what changed); refusals are still said.
    void listQuietly() { quiet_ = true; }

    std::uint32_t entryCount() const { return entryCount_; }
    // The memory the table holds: its two copies, its index and its paths.
    std::size_t heldBytes() const {
        return 2 * std::size_t{tocSize} + std::size_t{entryCount_} * sizeof(std::uint32_t) + pathsCapacity;
    }
    std::uint32_t blockSize() const { return tocSize; }
    const unsigned char* markedCopy() const { return tocMarked.get(); }
    const unsigned char* resizedCopy() const { return tocResized.get(); }

private:
    bool holdsEntry(std::int32_t entry) const;
    // The verdict on one listed name; fills the finding's name verdict, entry and error.
    afs::ScanVerdict judge(unsigned long attributes, bool nameSurvives, const PathBuffer& path,
                           afs::ScanFinding* finding) const;
    // False, with the entry left as it was, when there is no memory for the path.
    bool takeFile(std::int32_t entry, std::uint32_t size, const PathBuffer& path);
    // Where entry's path text goes: its earlier text when the new one fits there, else
    // room at the end of replacementPaths. 0 when no room can be had.
    std::uint32_t roomForPath(std::uint32_t entry, std::size_t length);
    void trimPaths();

    // tocMarked: offsets of replaced entries are 0xFFFFFFFF. tocResized: sizes of replaced
    // entries are their files' sizes. Both tocSize bytes, zero past the end of a short file.
    struct FreeMemory {
        void operator()(void* memory) const;
    };
    std::unique_ptr<unsigned char[], FreeMemory> tocMarked;
    std::unique_ptr<unsigned char[], FreeMemory> tocResized;
    // pathIndex: one offset per entry into replacementPaths, 0 for an entry with no file.
    // replacementPaths: the zero-terminated paths of the replaced entries, one after the
    // other; its byte 0 is unused, so that no path starts at offset 0.
    std::unique_ptr<std::uint32_t[], FreeMemory> pathIndex;
    std::unique_ptr<char[], FreeMemory> replacementPaths;
    std::uint32_t pathsUsed = 0;
    std::uint32_t pathsCapacity = 0;
    // Per entry taken more than once: the paths overridden, in the order taken.
    std::map<std::int32_t, std::vector<std::string>> overridden_;
    std::uint32_t tocSize = 0;
    std::uint32_t entryCount_ = 0;
    bool quiet_ = false;
};

#endif
