// What the patch folder scan decided about each name it met. The scan hands every decision
// to a listener, so that the log lines and the checker read the one verdict the table was
// built from and cannot tell different stories. No Windows types: the checker includes it.
#ifndef KELMORA_AFS_AFS_SCAN_VERDICT_H
#define KELMORA_AFS_AFS_SCAN_VERDICT_H
#include "afs/afs_format.h"

#include <cstdint>
#include <functional>

namespace afs {

enum class ScanVerdict {
    Taken,             // the file replaces `entry` (a later file of the same entry wins)
    NotAFile,          // a folder: folders inside an archive's folder are not searched
    NotAPatchName,     // the name breaks the naming rule; `nameVerdict` says which part
    NoSuchEntry,       // the number names no entry of this archive (`entry` holds it)
    PathTooLong,       // the folder and the name do not fit a path of 259 bytes
    NameNotInCodePage, // the name holds characters the ANSI code page cannot hold
    CannotOpen,        // the file cannot be opened for reading with the sharing of the
                       // game's reads; `error` is the system's error number
    FolderUnreadable,  // the folder itself cannot be listed (`name` is empty, `error` set)
    NoMemory,          // a file that would be taken, but its path finds no memory
    ResourceFile,      // another system's resource file ("._" name), a "__MACOSX" folder,
                       // or (`name` empty) a scanned folder inside a "__MACOSX" folder
    MarkedHidden,      // a file that would be taken, but Explorer does not show it
    MarkedSystem,      // a file that would be taken, but it is marked as a system file
    MarkedHiddenAndSystem,  // both: attrib clears neither mark unless told both
    BeingWritten,      // another program holds it open for writing (the checker's own open
                       // test): an earlier folder's file or the archive's entry is read
    TooLarge,          // larger than the game can be handed (0x7FFFF800 bytes; 4 GiB and
                       // more included): the archive's entry is read
};

// One decision. The texts live only for the listener's call.
struct ScanFinding {
    const char* folder = "";     // the candidate folder as scanned
    const char* name = "";       // the name in the ANSI code page ('?' where a character is lost)
    const char* path = "";       // folder joined with name; empty when it does not fit
    ScanVerdict verdict = ScanVerdict::NotAPatchName;
    PatchFileVerdict nameVerdict = PatchFileVerdict::NamesEntry;
    std::int32_t entry = -1;     // the number from the name, when the name follows the rule
    std::uint64_t size = 0;      // the size the listing gives
    std::uint32_t error = 0;     // for CannotOpen (the checker's own open test) and FolderUnreadable
};

// Called once per name, in the order of the folder's listing, "." and ".." excepted, and
// once for a folder that cannot be listed.
using ScanListener = std::function<void(const ScanFinding&)>;

// A short reason in words for a verdict other than Taken ("name does not survive the ANSI
// code page", ...), shared by the log and the checker.
const char* scanVerdictReason(const ScanFinding& finding);

// What to do about a file that Windows would not open, by the system's error number: a
// name Windows will not open as written, access refused, or held by another program.
const char* openFailureAdvice(std::uint32_t error);

} // namespace afs

#endif
