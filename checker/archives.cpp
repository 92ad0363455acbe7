#include "archives.h"

#include "afs/afs_format.h"
#include "afs/afs_patch_table.h"
#include "core/path_buffer.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

struct FolderItem {
    std::string name;
    bool folder = false;
    std::uint32_t size = 0;  // low 32 bits, as the folder scan takes it
};

// The cast to unsigned char matters for names with bytes above 127: as a negative char they would
// be outside what tolower accepts.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Everything in a folder but "." and "..", in name order (the file system's own order
// differs between systems; only the patch table's answers say which file won).
std::vector<FolderItem> folderItems(const std::string& folder) {
    std::vector<FolderItem> items;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as one without items, so callers
    // test with isFolder first. The loop below tests at its end because the first item has already
    // been delivered by FindFirstFileA.
    if (search == INVALID_HANDLE_VALUE) return items;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        items.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, found.nFileSizeLow});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Names are compared without regard to case first; the exact spelling then decides between
    // names that differ just in case, so the order does not depend on how the system listed them.
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) {
        const std::string la = lowerCase(a.name);
        const std::string lb = lowerCase(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    return items;
}

// The extension is given without its dot and in lower case. The name must be longer than the
// ending: "A.BIN" matches "bin", while a file named just ".bin" does not.
bool hasExtension(const std::string& name, const char* extension) {
    const std::string lower = lowerCase(name);
    const std::string end = std::string(".") + extension;
    return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
}

// A file that is plainly no patch file (Thumbs.db, desktop.ini, a readme): its name does
// not end in .bin or .adx. Such files are listed as ignored; a .bin or .adx file that the
// scan passes over is a problem, since it was meant to replace an entry.
bool plainlyNoPatchFile(const std::string& name) {
    return !hasExtension(name, "bin") && !hasExtension(name, "adx");
}


// An archive that the patch table could open. The entry count may be 0, which the messages about
// valid entry numbers have to allow for.
struct Archive {
    std::string name;
    std::string path;
    std::uint32_t entries = 0;
};

std::string fileNameOf(const std::string& path) { return PathBuffer(path.c_str()).fileName(); }

// Reads the size field from the table's copy of the table of contents. The entry number is not
// checked here, so it must belong to the archive; the caller passes just entries that the table
// reports as replaced.
std::uint32_t originalSize(const AfsPatchTable& table, std::uint32_t entry) {
    return afs::readLittleEndian32(table.markedCopy() + afs::entrySizeField(entry));
}

// What the scan did with the names of an archive's folders: files it took (one per entry
// wins in the end, the others are overridden) and names it passed over.
struct ScanCounts {
    long long taken = 0;
    long long passedOver = 0;
};

// One name of an archive's folder as the plug-in's scan judged it.
struct Judged {
    // Name and reason are copies made while the scan runs. From the kept finding, just the
    // verdict, the entry number and the error code may be used later.
    std::string name;
    afs::ScanFinding finding;  // its texts point into nothing once the scan is over
    std::string reason;
};

// The file that wins an entry in one folder, and its size as the scan found it.
struct Winner {
    std::string path;
    std::uint32_t size = 0;
};

// One archive's folder in one patch folder: the verdict of the plug-in's own scan on every
// name in it, the one the log lines come from. Returns the entries this folder replaces,
// each with the file that wins it.
std::map<std::int32_t, Winner> checkArchiveFolder(CheckContext& context, const Archive& archive,
                                             const std::string& patchFolder, int number,
                                             const std::string& folder, int depth, ScanCounts& counts,
                                             std::vector<std::pair<std::int32_t, std::string>>& beingWritten) {
    Report& report = context.report;
    AfsPatchTable table;
    std::map<std::int32_t, Winner> replaced;
    std::vector<Judged> judged;
    // The scan only lists; the checker opens every file the scan takes, as the game's
    // request will, so that a file no request can open is named now.
    const afs::ScanListener listen = [&judged, &counts](const afs::ScanFinding& finding) {
        afs::ScanFinding checked = finding;
        if (checked.verdict == afs::ScanVerdict::Taken) {
            const HANDLE file = static_cast<HANDLE>(openReplacementFile(checked.path));
            if (file == INVALID_HANDLE_VALUE) {
                checked.error = GetLastError();
                checked.verdict = checked.error == ERROR_SHARING_VIOLATION && replacementBeingWritten(checked.path)
                                      ? afs::ScanVerdict::BeingWritten
                                      : afs::ScanVerdict::CannotOpen;
            } else {
                CloseHandle(file);
            }
        }
        judged.push_back({finding.name, checked, afs::scanVerdictReason(checked)});
        if (checked.verdict == afs::ScanVerdict::Taken) ++counts.taken;
        else if (!judged.back().name.empty()) ++counts.passedOver;
    };
    if (!table.open(archive.path.c_str(), PatchFolderList{patchFolder}, context.pluginFolder, listen))
        return replaced;
    report.detail(depth, "PatchFolder " + std::to_string(number) + ": " + folder);
    // In name order: the listing's own order differs between systems; only the table's
    // answers say which of two files for one entry won.
    std::stable_sort(judged.begin(), judged.end(), [](const Judged& a, const Judged& b) {
        const std::string la = lowerCase(a.name);
        const std::string lb = lowerCase(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });

    std::map<std::int32_t, std::vector<std::string>> claims;
    for (const Judged& item : judged) {
        const Place place(folder + (item.name.empty() ? "" : "\\" + item.name));
        const afs::ScanFinding& finding = item.finding;
        switch (finding.verdict) {
        case afs::ScanVerdict::Taken:
            claims[finding.entry].push_back(item.name);
            break;
        case afs::ScanVerdict::NotAPatchName:
            if (plainlyNoPatchFile(item.name))
                report.detail(depth + 1, "ignored: " + item.name + " (not a .bin or .adx file)");
            else
                report.problem(place, "passed over: " + item.reason);
            break;
        case afs::ScanVerdict::NotAFile:
            report.problem(place, item.reason);
            break;
        case afs::ScanVerdict::NoSuchEntry:
            report.problem(place, "passed over: " + item.reason + " (" + archive.name +
                                      (archive.entries ? " has entries 0 to " + std::to_string(archive.entries - 1)
                                                       : std::string(" has no entries")) + ")");
            break;
        case afs::ScanVerdict::PathTooLong:
            report.problem(place, "passed over: " + item.reason);
            break;
        case afs::ScanVerdict::NameNotInCodePage:
            report.problem(place, "not taken: " + item.reason + " (the game would look for the name as shown " +
                                      "here, '?' for each lost character): rename it, the game reads entry " +
                                      std::to_string(finding.entry) + " from the archive");
            break;
        case afs::ScanVerdict::CannotOpen:
            report.problem(place, "not taken: " + item.reason + " (" + systemError(finding.error) +
                                      "): the game reads entry " + std::to_string(finding.entry) +
                                      " from the archive; " + afs::openFailureAdvice(finding.error));
            break;
        case afs::ScanVerdict::BeingWritten:
            // Said once every folder is judged: what is read in its place may be in another.
            beingWritten.emplace_back(finding.entry, folder + "\\" + item.name);
            break;
        case afs::ScanVerdict::FolderUnreadable:
            report.problem(place, item.reason + " (" + systemError(finding.error) + "): nothing in it is taken");
            break;
        case afs::ScanVerdict::NoMemory:
            report.problem(place, "not taken: " + item.reason);
            break;
        case afs::ScanVerdict::TooLarge:
            report.problem(place, "not taken: " + item.reason + " (" + std::to_string(finding.size) +
                                      " bytes): the game reads entry " + std::to_string(finding.entry) +
                                      " from the archive");
            break;
        case afs::ScanVerdict::ResourceFile:
            // A PatchFolder that leads into such a folder was meant to lead elsewhere.
            if (item.name.empty())
                report.problem(place, "not searched: " + item.reason);
            else
                report.detail(depth + 1, "ignored: " + item.name + " (" + item.reason + ")");
            break;
        case afs::ScanVerdict::MarkedHidden:
        case afs::ScanVerdict::MarkedSystem:
        case afs::ScanVerdict::MarkedHiddenAndSystem:
            report.problem(place, "not taken: " + item.reason + " (attrib " +
                                      (finding.verdict == afs::ScanVerdict::MarkedHidden   ? "-h clears the mark"
                                       : finding.verdict == afs::ScanVerdict::MarkedSystem ? "-s clears the mark"
                                                                                          : "-h -s clears the marks") +
                                      "): the game reads entry " + std::to_string(finding.entry) + " from the archive");
            break;
        }
    }

    for (const auto& [entry, files] : claims) {
        if (!table.isReplaced(entry)) continue;
        const std::string winner = fileNameOf(table.replacementPath(entry));
        replaced[entry] = {table.replacementPath(entry), table.replacementSize(entry)};
        const std::string original = numbered(originalSize(table, entry), "byte", "bytes");
        report.detail(depth + 1, "entry " + std::to_string(entry) + ": " + winner + ", " +
                                     numbered(table.replacementSize(entry), "byte", "bytes") +
                                     " (the archive's entry: " + original + ")");
        if (table.replacementSize(entry) == 0)
            report.warning(Place(folder + "\\" + winner),
                           "entry " + std::to_string(entry) + ": the file is empty: the game reads the archive's "
                           "entry (" + original + ") until the file has bytes");
        if (files.size() < 2) continue;
        std::string others;
        for (const std::string& file : files)
            if (file != winner) others += (others.empty() ? "" : ", ") + file;
        report.problem(Place(folder + "\\" + winner),
                       "entry " + std::to_string(entry) + " is claimed by " +
                           std::to_string(files.size()) + " files: " + winner + " wins over " + others +
                           " (the later one the folder scan takes)");
    }
    return replaced;
}

} // namespace

void checkArchives(CheckContext& context, const PatchFolderList& folders, int depth) {
    Report& report = context.report;
    const std::string img = context.gameFolder.join("img").text();
    if (!isFolder(img)) {
        report.info(depth, "archives: " + img + " (missing)");
        report.problem(Place(img), "no img folder in the game folder: no archive of the game is found");
        return;
    }

    std::vector<Archive> archives;
    std::vector<std::string> imgNames;
    for (const FolderItem& item : folderItems(img)) {
        if (item.folder) continue;
        imgNames.push_back(lowerCase(item.name));
        const std::string path = img + "\\" + item.name;
        AfsPatchTable table;
        if (table.open(path.c_str(), PatchFolderList{}, context.pluginFolder)) {
            archives.push_back({item.name, path, table.entryCount()});
        } else if (hasExtension(item.name, "afs")) {
            report.problem(Place(path), "not an AFS archive (or it cannot be read): nothing of it is replaced");
        }
    }
    report.info(depth, "archives in " + img + ": " + std::to_string(archives.size()));

    for (const Archive& archive : archives) {
        const std::string archiveLine = archive.name + ": " + numbered(archive.entries, "entry", "entries");
        const std::size_t summary = report.info(depth + 1, archiveLine);
        std::map<std::int32_t, std::vector<int>> replacedBy;  // entry: the folders, in order
        std::map<std::int32_t, Winner> winners;               // entry: the file a later folder leaves it
        ScanCounts counts;
        std::vector<std::pair<std::int32_t, std::string>> beingWritten; // entry, file
        bool anyFolder = false;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const PathBuffer base = patchFolderPath(context.pluginFolder, folders[i]);
            const PathBuffer folder = joinedPath(base, archive.name.c_str());
            // The game cannot name such a folder, and passes it over without a word.
            if (folder.text()[0] == '\0' && base.text()[0] != '\0' && isFolder(base.text()))
                report.problem(Place(base.text()), "the folder for " + archive.name + " in PatchFolder " +
                                                       std::to_string(i + 1) +
                                                       " would pass 259 bytes: the game does not search it");
            if (folder.text()[0] == '\0' || !isFolder(folder.text())) continue;
            anyFolder = true;
            for (const auto& [entry, winner] : checkArchiveFolder(context, archive, folders[i], static_cast<int>(i + 1),
                                                                  folder.text(), depth + 2, counts, beingWritten)) {
                replacedBy[entry].push_back(static_cast<int>(i + 1));
                winners[entry] = winner;
            }
        }
        // The words of the game's log line for the file, with what the game reads instead.
        for (const auto& [entry, path] : beingWritten) {
            const auto winner = winners.find(entry);
            afs::ScanFinding finding;
            finding.verdict = afs::ScanVerdict::BeingWritten;
            report.problem(Place(path), std::string("not taken: ") + afs::scanVerdictReason(finding) + ", " +
                                            (winner != winners.end() ? winner->second.path + " is read"
                                                                     : std::string("the archive's entry is read")) +
                                            " until the program writing it closes it");
        }
        // A later folder wins over an earlier one, as in the table of all folders: each
        // file is judged once, in its own folder's table. An empty winner replaces nothing:
        // the game reads the archive's entry for it, not an earlier folder's file.
        long long empty = 0;
        for (const auto& [entry, winner] : winners)
            if (winner.size == 0) ++empty;
        const long long replaced = static_cast<long long>(winners.size()) - empty;
        for (const auto& [entry, numbers] : replacedBy) {
            if (numbers.size() < 2) continue;
            report.detail(depth + 2, "entry " + std::to_string(entry) + ": PatchFolder " +
                                         std::to_string(numbers.back()) + " wins (" + winners[entry].path + ")");
        }
        report.detail(depth + 2, replaced ? "replaced: " + std::to_string(replaced) + " of " +
                                                numbered(archive.entries, "entry", "entries")
                                          : std::string("nothing replaced"));
        // The archive's summary: every file of its folders is taken (it wins its entry),
        // overridden (a later file for the same entry wins), passed over, or empty.
        const long long winning = replaced + empty;
        const long long overridden = counts.taken > winning ? counts.taken - winning : 0;
        report.amend(summary, depth + 1,
                     archiveLine + (anyFolder ? ", patch files: " + std::to_string(replaced) + " taken, " +
                                                    std::to_string(overridden) + " overridden, " +
                                                    std::to_string(counts.passedOver) + " passed over" +
                                                    (empty ? ", " + std::to_string(empty) +
                                                                 (empty == 1 ? " empty (the game reads the archive's entry for it)"
                                                                             : " empty (the game reads the archive's entry for them)")
                                                           : "")
                                              : ", no folder of it in the patch folders"));
    }

    // What lies in a patch folder beside the archives' folders is never looked at.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const PathBuffer base = patchFolderPath(context.pluginFolder, folders[i]);
        if (base.text()[0] == '\0' || !isFolder(base.text())) continue;
        for (const FolderItem& item : folderItems(base.text())) {
            const Place place(std::string(base.text()) + "\\" + item.name);
            if (item.folder ? afs::isResourceFolderName(item.name.c_str()) : afs::isResourceFileName(item.name.c_str())) {
                afs::ScanFinding finding;
                finding.name = item.name.c_str();
                finding.verdict = afs::ScanVerdict::ResourceFile;
                report.detail(depth, "ignored: " + std::string(base.text()) + "\\" + item.name + " (" +
                                         afs::scanVerdictReason(finding) + ")");
            } else if (!item.folder && plainlyNoPatchFile(item.name)) {
                report.detail(depth, "ignored: " + std::string(base.text()) + "\\" + item.name +
                                         " (not a .bin or .adx file)");
            } else if (!item.folder) {
                report.problem(place, "a file directly in PatchFolder " + std::to_string(i + 1) +
                                          " is not read: patch files go in a folder named like their archive");
            } else if (std::find(imgNames.begin(), imgNames.end(), lowerCase(item.name)) == imgNames.end()) {
                report.problem(place, "no archive in img is named " + item.name + ": this folder is not read");
            }
        }
    }
}
