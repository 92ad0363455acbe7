// One archive's table of replaced entries: its table of contents as read from disk and,
// for every entry that a loose file in a patch folder replaces, the replacement's size and
// full path. Built at each load of the archive; while the game runs, the registry changes it
// one name at a time as the folders' notifications tell (under its lock). Only replaced
// entries hold paths: a game process is 32-bit, and an archive of tens of thousands of
// entries usually has a few hundred replaced.
#ifndef KELMORA_AFS_AFS_PATCH_TABLE_H
#define KELMORA_AFS_AFS_PATCH_TABLE_H
#include "afs/afs_scan_verdict.h"

#include "core/path_buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

// One file that a patch folder holds for an entry.
struct AfsCandidate {
    std::uint32_t folder = 0; // its PatchFolder's place in the list
    std::uint32_t order = 0;  // when it was taken: of two in one folder, the later wins
    std::uint32_t size = 0;   // as listed
    std::string path;
};

// What one name in one candidate folder is now, as examineName saw it on disk.
struct AfsNameState {
    std::uint32_t folder = 0;
    std::int32_t entry = -1; // the entry the name gives; -1 when it gives none
    bool taken = false;      // the file is there and replaces the entry
    std::uint32_t size = 0;
    std::string path;
};

// The file replacing an entry before and after a change ("" : the archive's entry).
struct AfsEntryChange {
    std::int32_t entry = -1;
    std::string was;
    std::string now;
};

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

    // Every file the candidate folders hold for an entry, the one that replaces it first,
    // then the file of each earlier folder that has the entry: index 1 is what the entry
    // falls back to when its file cannot be served. None beyond candidateCount.
    std::uint32_t candidateCount(std::int32_t entry) const;
    const AfsCandidate* candidate(std::int32_t entry, std::uint32_t index) const;

    // A name in candidate folder number folderIndex (of open's list) looked at as it is on
    // disk now, without changing the table: called without any lock. Refusals a modder
    // cannot see in the folder are logged, as a listing logs them.
    // The table itself is not read: entryCount is its entry count.
    static AfsNameState examineName(std::uint32_t entryCount, std::uint32_t folderIndex, const PathBuffer& folder,
                                    const std::wstring& name);
    // Puts what examineName saw in the table: the name's file taken, or dropped with the
    // entry falling back to the next candidate or the archive's entry. True, with the
    // change, when the file replacing the entry changed.
    bool applyName(const AfsNameState& state, AfsEntryChange* change);

    // A table listed again while the game runs: no "Init" line for what it takes (the
    // registry says what changed); refusals are still said.
    void listQuietly() { quiet_ = true; }

    std::uint32_t entryCount() const { return entryCount_; }
    // The memory the table holds: its two copies, its index and its paths.
    std::size_t heldBytes() const;
    std::uint32_t blockSize() const { return tocSize; }
    const unsigned char* markedCopy() const { return tocMarked.get(); }
    const unsigned char* resizedCopy() const { return tocResized.get(); }

private:
    bool holdsEntry(std::int32_t entry) const;
    // The verdict on one listed name in a table of entryCount entries; fills the finding's
    // name verdict, entry and error.
    static afs::ScanVerdict judge(std::uint32_t entryCount, unsigned long attributes, bool nameSurvives,
                                  const PathBuffer& path, afs::ScanFinding* finding);
    // False, with the entry left as it was, when there is no memory for the path.
    bool takeFile(std::int32_t entry, std::uint32_t size, const PathBuffer& path);
    // The entry's two fields as its winning candidate, or the archive, says.
    void writeFields(std::uint32_t entry);

    // tocMarked: offsets of replaced entries are 0xFFFFFFFF. tocResized: sizes of replaced
    // entries are their files' sizes. Both tocSize bytes, zero past the end of a short file.
    struct FreeMemory {
        void operator()(void* memory) const;
    };
    std::unique_ptr<unsigned char[], FreeMemory> tocMarked;
    std::unique_ptr<unsigned char[], FreeMemory> tocResized;
    // The files of the replaced entries only, each entry's in (folder, order), so the last
    // one replaces it.
    std::unordered_map<std::uint32_t, std::vector<AfsCandidate>> candidates_;
    std::uint32_t scannedFolder_ = 0; // the folder open is scanning
    std::uint32_t takenCount_ = 0;    // files taken so far, for their order
    std::uint32_t tocSize = 0;
    std::uint32_t entryCount_ = 0;
    bool quiet_ = false;
};

#endif
