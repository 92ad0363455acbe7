// AfsPatchTable on archives and patch folders written to scratch folders.
#include "afs/afs_patch_table.h"

#include "afs_test_support.h"
#include "core/path_buffer.h"
#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

using afstest::fieldAt;
using afstest::LogCapture;
using afstest::makeArchive;
using afstest::makeTableOfContents;
using afstest::patternBytes;

namespace {

// Gives the process's current directory as ANSI text. The buffer starts zeroed, so the result is
// an empty string when the call writes nothing. The tests use it to see whether a scan moved the
// directory and to put it back afterwards.
std::string currentDirectory() {
    char path[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, path);
    return path;
}

// With no patch folder given, both copies must equal the first tocSize bytes of the file. The four
// counts sit around the block edge: 254 entries end at byte 2040 and fit 2048, 255 end exactly at
// 2048 and take the next block, and 1000 end at 8008 and take 8192.
TEST(AfsPatchTable, ReadsTheTableOfContentsAsOneBlockOfTocSize) {
    struct Case { std::uint32_t entries; std::uint32_t tocSize; };
    for (const Case c : {Case{0, 2048}, Case{254, 2048}, Case{255, 4096}, Case{1000, 8192}}) {
        GameFolder folder("toc");
        std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
        // Offset and size differ from entry to entry, so a pair copied to the wrong place shows up
        // in the comparison.
        for (std::uint32_t i = 0; i < c.entries; ++i) fields.emplace_back(0x10000 + i, 100 + i);
        // Bytes after the table up to the block's end are copied too; the file is longer.
        std::string file = makeTableOfContents(c.entries, fields, c.tocSize + 3000);
        // The pattern starts right behind the entry table, at byte 8 for no entries and at byte
        // 2040 for 254. It is mostly non-zero, so a copy that stopped at the last entry and left
        // zeros would not match.
        for (std::size_t i = 8 + 8 * c.entries; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
        folder.writeFile("sample.afs", file);

        AfsPatchTable table;
        ASSERT_TRUE(table.open(folder.pathOf("sample.afs").c_str(), {})) << c.entries;
        EXPECT_EQ(table.entryCount(), c.entries);
        EXPECT_EQ(table.blockSize(), c.tocSize);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.markedCopy()), c.tocSize),
                  file.substr(0, c.tocSize));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.resizedCopy()), c.tocSize),
                  file.substr(0, c.tocSize));
        // For no entries the third value is -1 again and entry 0 is already outside the table. For
        // the other counts, 0 and entries - 1 are the first and last valid entries, which nothing
        // replaces here.
        for (std::int32_t entry : {-1, 0, static_cast<std::int32_t>(c.entries) - 1})
            EXPECT_FALSE(table.isReplaced(entry)) << c.entries << " " << entry;
    }
}

// Three entries end at byte 8 + 8 * 3 = 32, yet the block is 2048 bytes. An archive that ends
// before its block does is still opened, and what the file could not supply must read as zero, not
// as leftover memory.
TEST(AfsPatchTable, AShortArchiveIsZeroFilledToTheBlock) {
    GameFolder folder("short");
    const std::string file = makeTableOfContents(3, {{2048, 5}, {4096, 6}, {6144, 7}});
    folder.writeFile("short.afs", file);
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("short.afs").c_str(), {}));
    ASSERT_EQ(table.blockSize(), 2048u);
    const std::string block(reinterpret_cast<const char*>(table.markedCopy()), 2048);
    EXPECT_EQ(block.substr(0, file.size()), file);
    EXPECT_EQ(block.substr(file.size()), std::string(2048 - file.size(), '\0'));
}

TEST(AfsPatchTable, RefusesWhatIsNotAnArchive) {
    GameFolder folder("notafs");
    // One good archive is the source of the broken ones, so each bad file differs from it in a
    // single respect: its fourth byte, or its length.
    const std::string good = makeArchive({"abc"});
    std::string badMagic = good;
    badMagic[3] = ' ';
    folder.writeFile("bad_magic.afs", badMagic);
    folder.writeFile("seven.afs", good.substr(0, 7));
    folder.writeFile("empty.afs", "");
    folder.makeFolder("folder.afs");
    // The last two names cover a path with nothing behind it and a path that is a folder. Both
    // must fail in the same way as a file with wrong contents.
    for (const char* name : {"bad_magic.afs", "seven.afs", "empty.afs", "missing.afs", "folder.afs"}) {
        AfsPatchTable table;
        // After a failed open the table must still answer queries, as one that replaces nothing
        // and has no copy to hand out.
        EXPECT_FALSE(table.open(folder.pathOf(name).c_str(), {})) << name;
        EXPECT_FALSE(table.isReplaced(0)) << name;
        EXPECT_EQ(table.markedCopy(), nullptr) << name;
    }
    // Eight bytes with the magic and no entries are an archive.
    folder.writeFile("eight.afs", good.substr(0, 4) + std::string(4, '\0'));
    AfsPatchTable table;
    // The count is zero here, so no byte is needed behind the header. This is the shortest file
    // that opens, one byte longer than the refused seven.afs.
    EXPECT_TRUE(table.open(folder.pathOf("eight.afs").c_str(), {}));
}

TEST(AfsPatchTable, AnEntryCountBeyondWhatFitsFailsTheOpen) {
    GameFolder folder("huge");
    // tocSize beyond 32 bits; two copies and an index beyond a 32-bit process's memory
    // (2 GB copies; 1 GB copies with a 512 MB index).
    for (std::uint32_t count : {0xFFFFFFFFu, 0x20000000u, 0x1FFFFEFEu, 0x0FFFFFFFu, 0x08000000u}) {
        // The file itself stays small; just its header makes the claim. For 0x20000000 entries the
        // table would end at 4 GiB + 8, past 32 bits, while 0x08000000 gives a block of 1 GiB +
        // 2048 bytes that fits 32 bits but is needed twice.
        folder.writeFile("huge.afs", makeTableOfContents(count, {{2048, 1}}));
        // A valid file for entry 0 lies ready, so the check below would answer true if a failed
        // open left a half-built table behind.
        folder.writeFile("patch/huge.afs/x_0.bin", "x");
        AfsPatchTable table;
        EXPECT_FALSE(table.open(folder.pathOf("huge.afs").c_str(), {folder.pathOf("patch")})) << count;
        EXPECT_FALSE(table.isReplaced(0)) << count;
    }
}

// Paths are kept for replaced entries only: an archive that claims millions of entries in
// a file of a few bytes needs its two copies and a 4-byte index per entry, nothing more.
TEST(AfsPatchTable, AHeaderClaimingMillionsOfEntriesOpensWithItsCopiesAndIndex) {
    GameFolder folder("claims");
    for (std::uint32_t count : {1000000u, 8000000u}) {
        // For 8000000 entries the table ends at byte 64000008, so each copy takes 64002048 bytes,
        // and the index takes another 32000000.
        folder.writeFile("claims.afs", makeTableOfContents(count, {}));
        folder.writeFile("patch/claims.afs/x_0.bin", "x");
        // Entry count - 1 is the highest one the archive can have. Together with x_0.bin it tests
        // both ends of the index, and its 4 bytes are the size expected below.
        folder.writeFile("patch/claims.afs/x_" + std::to_string(count - 1) + ".bin", "last");
        AfsPatchTable table;
        ASSERT_TRUE(table.open(folder.pathOf("claims.afs").c_str(), {folder.pathOf("patch")})) << count;
        EXPECT_EQ(table.entryCount(), count);
        EXPECT_TRUE(table.isReplaced(0)) << count;
        EXPECT_EQ(table.replacementSize(static_cast<std::int32_t>(count - 1)), 4u) << count;
        EXPECT_EQ(std::string(table.replacementPath(static_cast<std::int32_t>(count - 1))),
                  folder.pathOf("patch/claims.afs/x_" + std::to_string(count - 1) + ".bin"));
        // An entry in the middle has no file. It must answer with an empty path, not with a null
        // pointer, though the table keeps no path for it.
        EXPECT_FALSE(table.isReplaced(static_cast<std::int32_t>(count / 2))) << count;
        EXPECT_STREQ(table.replacementPath(static_cast<std::int32_t>(count / 2)), "") << count;
        // Removed so that the next, larger count starts with x_0.bin and its own last file alone;
        // x_999999.bin would be a valid name there too.
        folder.removeFile("patch/claims.afs/x_" + std::to_string(count - 1) + ".bin");
    }
}

TEST(AfsPatchTable, TakesTheFilesThatNameAnEntryOfTheArchive) {
    GameFolder folder("scan");
    // Twenty entries make 0 to 19 the valid numbers: empty_19.bin names the last one and x_20.bin
    // is the first beyond it.
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(20, "entry")));
    const std::string patch = folder.pathOf("patch");
    const std::map<std::string, std::string> files = {
        {"crowd_12.bin", patternBytes(900, 1)},  {"my_voice_5.ADX", patternBytes(33, 2)},
        {"x_007.bin", patternBytes(7, 3)},       {"x_3.bin.old", "old"},
        {"x_3.wav", "wav"},                      {"noUnderscore.bin", "n"},
        {"x_4", "no extension"},                 {"x_-1.bin", "negative"},
        {"x_20.bin", "not below N"},             {"x_2147483648.bin", "too large"},
        {"empty_19.bin", ""},
    };
    for (const auto& [name, bytes] : files) folder.writeFile("patch/sample.afs/" + name, bytes);
    // The name alone would be accepted for entry 6. Only the kind of the directory entry rules it
    // out, so entry 6 is expected to stay unreplaced.
    folder.makeFolder("patch/sample.afs/folder_6.bin"); // a folder is not a file

    LogCapture log;
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {patch}));

    const std::string candidate = patch + "\\sample.afs";
    const std::map<std::int32_t, std::string> taken = {
        {12, "crowd_12.bin"}, {5, "my_voice_5.ADX"}, {7, "x_007.bin"}, {19, "empty_19.bin"}};
    // The range runs two past each end of the table, so the refused -1 and 20 are asked for as
    // well.
    for (std::int32_t entry = -2; entry < 22; ++entry) {
        auto it = taken.find(entry);
        EXPECT_EQ(table.isReplaced(entry), it != taken.end()) << entry;
        // Entries that are not replaced stop here. This also keeps the field reads below inside
        // the block: entry -2 would give the offset 8 - 16 = -8.
        if (it == taken.end()) continue;
        // For empty_19.bin the size is 0 although the entry is replaced. A size of 0 therefore
        // does not mean that there is no replacement; isReplaced has to be asked.
        EXPECT_EQ(table.replacementSize(entry), files.at(it->second).size()) << entry;
        EXPECT_EQ(std::string(table.replacementPath(entry)), candidate + "\\" + it->second);
        // The two copies: the offset marked in one, the size replaced in the other.
        const std::uint32_t offsetField = 8 + 8 * entry;
        // For entry 12 the offset field is at byte 104 and the size field at 108. This copy
        // carries the mark in the first and keeps the archive's own size, 5 for the text "entry",
        // in the second.
        EXPECT_EQ(fieldAt(table.markedCopy(), offsetField), 0xFFFFFFFFu);
        EXPECT_EQ(fieldAt(table.markedCopy(), offsetField + 4), 5u);
        // The other copy is the reverse: its offset stays the archive's and its size becomes the
        // file's, 900 for crowd_12.bin.
        EXPECT_NE(fieldAt(table.resizedCopy(), offsetField), 0xFFFFFFFFu);
        EXPECT_EQ(fieldAt(table.resizedCopy(), offsetField + 4), files.at(it->second).size());
    }
    // Two names point at entry 3, x_3.bin.old and x_3.wav, and both fail the name rule. Its size
    // at byte 36 must still be the archive's.
    EXPECT_EQ(fieldAt(table.resizedCopy(), 8 + 8 * 3 + 4), 5u) << "untouched entry";

    std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Init folder " + candidate);
    // The order in which a folder lists its files is up to the file system, so the lines are
    // compared as a set. The line count at the end catches a line logged twice, which a set would
    // hide.
    std::set<std::string> patchLines(lines.begin() + 1, lines.end());
    std::set<std::string> expected;
    for (const auto& item : taken) expected.insert("Init patch file " + candidate + "\\" + item.second);
    EXPECT_EQ(patchLines, expected);
    EXPECT_EQ(lines.size(), 1 + taken.size());
}

// Entry 12 has a file in both folders and entry 3 in the first alone. The result must mix the two:
// an override works per entry and does not drop the rest of the earlier folder.
TEST(AfsPatchTable, ALaterFolderReplacesWhatAnEarlierOneGave) {
    GameFolder folder("twofolders");
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(16, "e")));
    folder.writeFile("first/sample.afs/crowd_12.bin", patternBytes(100, 1));
    folder.writeFile("first/sample.afs/crowd_3.bin", patternBytes(30, 2));
    folder.writeFile("second/sample.afs/other_12.adx", patternBytes(200, 3));
    const std::string first = folder.pathOf("first");
    const std::string second = folder.pathOf("second");
    const std::string missing = folder.pathOf("missing");

    LogCapture log;
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {first, missing, second}));
    EXPECT_EQ(std::string(table.replacementPath(12)), second + "\\sample.afs\\other_12.adx");
    EXPECT_EQ(table.replacementSize(12), 200u);
    EXPECT_EQ(std::string(table.replacementPath(3)), first + "\\sample.afs\\crowd_3.bin");

    std::vector<std::string> lines = log.lines();
    // Two folder lines and three file lines. The file for entry 12 from the first folder is logged
    // although the second folder's file then displaces it, so a line shows what was met, not what
    // won.
    ASSERT_EQ(lines.size(), 5u) << log.text();
    EXPECT_EQ(lines[0], "Init folder " + first + "\\sample.afs");
    // The order of folders in the log is fixed by the list given to open, while the order of the
    // two files inside the first folder is left open.
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.begin() + 3),
              (std::set<std::string>{"Init patch file " + first + "\\sample.afs\\crowd_12.bin",
                                     "Init patch file " + first + "\\sample.afs\\crowd_3.bin"}));
    // The missing folder is passed over without a line.
    EXPECT_EQ(lines[3], "Init folder " + second + "\\sample.afs");
    EXPECT_EQ(lines[4], "Init patch file " + second + "\\sample.afs\\other_12.adx");
}

// Every folder's file for an entry is kept, the latest folder's first: a name changed on
// disk and put in the table alone moves the entry to what the folders hold then (the next
// earlier folder's file, the archive's own fields), and a file coming back in a later
// folder takes it again. The two copies of the table follow at each step.
TEST(AfsPatchTable, ANameChangedOnDiskMovesItsEntryToTheNextEarlierFolderFile) {
    GameFolder folder("candidates");
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(16, "e")));
    folder.writeFile("first/sample.afs/early_12.bin", patternBytes(100, 1));
    folder.writeFile("second/sample.afs/later_12.bin", patternBytes(200, 2));
    const std::string first = folder.pathOf("first") + "\\sample.afs";
    const std::string second = folder.pathOf("second") + "\\sample.afs";
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("first"), folder.pathOf("second")}));
    // The archive's own values are read from the copy that leaves them alone: the offset from the
    // resized copy, the size from the marked one. Entry 12 is already replaced at this point, so
    // the other copy of each would give the mark or 200.
    const std::uint32_t archiveOffset = fieldAt(table.resizedCopy(), 8 + 8 * 12);
    const std::uint32_t archiveSize = fieldAt(table.markedCopy(), 8 + 8 * 12 + 4);
    auto candidates = [&] {
        std::vector<std::string> paths;
        // Walks the entry's files from the winner down. candidate answers null one past the last,
        // which ends the loop, and the number of steps must agree with candidateCount.
        for (std::uint32_t i = 0; const AfsCandidate* c = table.candidate(12, i); ++i) paths.push_back(c->path);
        EXPECT_EQ(paths.size(), table.candidateCount(12));
        return paths;
    };
    EXPECT_EQ(candidates(), (std::vector<std::string>{second + "\\later_12.bin", first + "\\early_12.bin"}));

    // One change on disk and what the table must say once that name alone has been looked at
    // again.
    struct Step {
        const char* name;
        std::function<void()> onDisk;
        // Position in the list given to open: 0 is the first folder and 1 the second. The higher
        // one wins for an entry.
        std::uint32_t folderIndex;
        const wchar_t* fileName;
        std::string now; // the entry's file after it ("": the archive's entry)
        std::uint32_t size;
    };
    // The steps build on one another and cannot be reordered: each starts from the files and the
    // table the previous one left. Sizes go 100, archive, 300, 300, 300, 50, so a stale size is
    // noticed wherever the winner changes.
    const std::vector<Step> steps = {
        {"the later file removed", [&] { folder.removeFile("second/sample.afs/later_12.bin"); }, 1, L"later_12.bin",
         first + "\\early_12.bin", 100},
        {"the earlier one too", [&] { folder.removeFile("first/sample.afs/early_12.bin"); }, 0, L"early_12.bin", "",
         archiveSize},
        {"a file in the later folder", [&] { folder.writeFile("second/sample.afs/new_12.bin", patternBytes(300, 3)); },
         1, L"new_12.bin", second + "\\new_12.bin", 300},
        {"one in the earlier folder keeps it", [&] { folder.writeFile("first/sample.afs/x_12.bin", patternBytes(50, 4)); },
         0, L"x_12.bin", second + "\\new_12.bin", 300},
        {"a name looked at again, unchanged", [] {}, 1, L"new_12.bin", second + "\\new_12.bin", 300},
        {"the later one becomes a folder",
         [&] {
             // The same name now belongs to a folder. It must count like a removed file, so entry
             // 12 falls back to x_12.bin, added to the earlier folder two steps before.
             folder.removeFile("second/sample.afs/new_12.bin");
             folder.makeFolder("second/sample.afs/new_12.bin");
         },
         1, L"new_12.bin", first + "\\x_12.bin", 50},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.onDisk();
        // The update has two parts. examineName takes no table, just the entry count and the place
        // to look, and reports what the disk holds for that name; applyName below then puts that
        // report into the table.
        const AfsNameState state = AfsPatchTable::examineName(
            table.entryCount(), step.folderIndex, PathBuffer(step.folderIndex ? second.c_str() : first.c_str()),
            step.fileName);
        // Copied into a string before applyName runs, because the path the table answers with may
        // be a different one afterwards.
        const std::string before = table.isReplaced(12) ? table.replacementPath(12) : "";
        AfsEntryChange change;
        const bool changed = table.applyName(state, &change);
        // The result tells whether the winning path moved, not whether something was recorded.
        // Adding x_12.bin to the earlier folder gives the entry one more file, yet new_12.bin
        // stays on top and the answer is false.
        EXPECT_EQ(changed, before != step.now);
        if (changed) {
            EXPECT_EQ(change.was, before);
            EXPECT_EQ(change.now, step.now);
        }
        EXPECT_EQ(table.isReplaced(12), !step.now.empty());
        EXPECT_STREQ(table.replacementPath(12), step.now.c_str());
        EXPECT_EQ(table.replacementSize(12), step.size);
        // With no file left the mark must go and the archive's offset must come back, or the entry
        // would still look replaced to a reader of this copy.
        EXPECT_EQ(fieldAt(table.markedCopy(), 8 + 8 * 12), step.now.empty() ? archiveOffset : 0xFFFFFFFFu);
        EXPECT_EQ(fieldAt(table.resizedCopy(), 8 + 8 * 12 + 4), step.size);
        if (!step.now.empty()) {
            // Asked only while the entry has a file, since front() on an empty list is undefined.
            EXPECT_EQ(candidates().front(), step.now);
        }
    }
}

// A PatchFolder text written with '/' (relative or absolute) names its folder with '\\' in
// every path the table holds and the log shows.
TEST(AfsPatchTable, FolderTextsWithForwardSlashesGivePathsWithOneSeparator) {
    GameFolder folder("slashes");
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(16, "e")));
    folder.writeFile("kelmora/mods/patches/sample.afs/crowd_1.bin", "one");
    folder.writeFile("extra/more/sample.afs/crowd_2.bin", "two");
    // Mixes both separators in one text: pathOf gives backslashes and the rest is added with a
    // forward slash.
    std::string absolute = folder.pathOf("extra") + "/more";
    LogCapture log;
    AfsPatchTable table;
    // The last argument is the folder a relative text is joined to, so "mods/patches" is found
    // below kelmora. The absolute text is used without it.
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {"mods/patches", absolute},
                           PathBuffer(folder.pathOf("kelmora").c_str())));
    EXPECT_EQ(std::string(table.replacementPath(1)), folder.pathOf("kelmora/mods/patches/sample.afs/crowd_1.bin"));
    EXPECT_EQ(std::string(table.replacementPath(2)), folder.pathOf("extra/more/sample.afs/crowd_2.bin"));
    EXPECT_EQ(log.text().find('/'), std::string::npos) << log.text();
}

// Overriding entries across folders whose paths are shorter, as long, or longer than the
// earlier ones: each entry answers with the last folder's file, and no override disturbs
// the path of another entry kept beside it.
TEST(AfsPatchTable, EveryOverrideLeavesEachEntryWithItsLastFolderFile) {
    struct File {
        int folder;
        std::string name;
        std::size_t size;
    };
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        std::vector<File> files;
    };
    const std::vector<Case> cases = {
        {"a longer path over a shorter one",
         {"p", "patches-with-a-longer-name"},
         {{0, "a_1.bin", 11}, {0, "a_2.bin", 12}, {0, "a_3.bin", 13}, {1, "b_2.bin", 22}}},
        {"a shorter path over a longer one",
         {"patches-with-a-longer-name", "p"},
         {{0, "a_1.bin", 11}, {0, "a_2.bin", 12}, {0, "a_3.bin", 13}, {1, "b_2.bin", 22}}},
        {"a path as long as the earlier one",
         {"p1", "p2"},
         {{0, "a_1.bin", 11}, {0, "a_2.bin", 12}, {1, "b_1.adx", 21}}},
        {"longer, then shorter, then longer again",
         {"q", "a-much-longer-patch-folder", "r", "the-longest-patch-folder-name-of-all"},
         {{0, "a_0.bin", 10}, {0, "a_5.bin", 15}, {1, "b_0.bin", 20}, {1, "b_5.bin", 25},
          {2, "c_0.bin", 30}, {3, "d_0.bin", 40}, {2, "c_4.bin", 34}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder folder("override");
        folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(8, "e")));
        PatchFolderList folders;
        for (const std::string& name : c.folders) folders.push_back(folder.pathOf(name));
        // The expected winner of each entry, worked out apart from the table while the files are
        // written.
        std::map<std::int32_t, File> last;
        for (const File& file : c.files) {
            folder.writeFile(c.folders[file.folder] + "/sample.afs/" + file.name, std::string(file.size, 'r'));
            // The third character of the name is the entry, 2 for "b_2.bin". This holds for the
            // one-digit names used in the cases above.
            const std::int32_t entry = file.name[2] - '0';
            auto it = last.find(entry);
            // The folder's position decides, not the order in which the case lists its files. In
            // the last case entry 0 goes from 10 to 20, 30 and then 40 bytes, while entry 5 ends
            // at 25 and entry 4 at 34.
            if (it == last.end() || it->second.folder <= file.folder) last[entry] = file;
        }
        LogCapture log;
        AfsPatchTable table;
        ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), folders));
        for (std::int32_t entry = 0; entry < 8; ++entry) {
            auto it = last.find(entry);
            ASSERT_EQ(table.isReplaced(entry), it != last.end()) << entry;
            if (it == last.end()) {
                EXPECT_STREQ(table.replacementPath(entry), "") << entry;
                continue;
            }
            const File& file = it->second;
            EXPECT_EQ(std::string(table.replacementPath(entry)),
                      folders[file.folder] + "\\sample.afs\\" + file.name) << entry;
            EXPECT_EQ(table.replacementSize(entry), file.size) << entry;
        }
        // One line per folder and one per file, every override included.
        EXPECT_EQ(log.lines().size(), c.folders.size() + c.files.size()) << log.text();
    }
}

// Every entry replaced, in two folders that each give every entry: the texts of hundreds
// of paths, each entry with the second folder's file.
TEST(AfsPatchTable, EveryEntryReplacedInEachOfTwoFolders) {
    constexpr std::int32_t kEntries = 600;
    GameFolder folder("everyentry");
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(kEntries, "e")));
    for (std::int32_t entry = 0; entry < kEntries; ++entry) {
        const std::string number = std::to_string(entry);
        // The first folder's sizes run from 1 to 7 and the second's start at 100, so an entry that
        // kept its first file cannot pass by chance.
        folder.writeFile("first/sample.afs/first_" + number + ".bin", std::string(1 + entry % 7, 'a'));
        // Every third name is shorter than the first folder's, the others longer.
        const std::string name = entry % 3 ? "second-folder-file_" + number + ".adx" : "s_" + number + ".bin";
        folder.writeFile("second-folder/sample.afs/" + name, std::string(100 + entry, 'b'));
    }
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(),
                           {folder.pathOf("first"), folder.pathOf("second-folder")}));
    for (std::int32_t entry = 0; entry < kEntries; ++entry) {
        const std::string number = std::to_string(entry);
        // Must build the same name as the loop that wrote the files: entry 3 has s_3.bin and entry
        // 4 has second-folder-file_4.adx.
        const std::string name = entry % 3 ? "second-folder-file_" + number + ".adx" : "s_" + number + ".bin";
        ASSERT_TRUE(table.isReplaced(entry)) << entry;
        ASSERT_EQ(std::string(table.replacementPath(entry)), folder.pathOf("second-folder/sample.afs/" + name));
        ASSERT_EQ(table.replacementSize(entry), static_cast<std::uint32_t>(100 + entry));
        ASSERT_EQ(fieldAt(table.markedCopy(), 8 + 8 * entry), 0xFFFFFFFFu);
    }
}

// The lowest number a name can give, 0, is already not below the entry count of 0, so none of the
// three files is taken.
TEST(AfsPatchTable, AnArchiveOfNoEntriesTakesNoFile) {
    GameFolder folder("noentries");
    folder.writeFile("img/sample.afs", makeTableOfContents(0, {}));
    for (const char* name : {"x_0.bin", "x_1.adx", "x_-1.bin"}) folder.writeFile(std::string("patch/sample.afs/") + name, "r");
    LogCapture log;
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("patch")}));
    EXPECT_EQ(table.entryCount(), 0u);
    EXPECT_EQ(table.blockSize(), 2048u);
    for (std::int32_t entry : {-1, 0, 1}) {
        EXPECT_FALSE(table.isReplaced(entry)) << entry;
        EXPECT_EQ(table.replacementSize(entry), 0u) << entry;
        EXPECT_STREQ(table.replacementPath(entry), "") << entry;
    }
    // The folder is still announced. Its files leave no line, because a file that names no entry
    // is passed over silently.
    EXPECT_EQ(log.text(), "Init folder " + folder.pathOf("patch/sample.afs") + "\n");
}

TEST(AfsPatchTable, WithinOneFolderTheNameEnumeratedLaterWins) {
    GameFolder folder("samefolder");
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(16, "e")));
    folder.writeFile("patch/sample.afs/crowd_12.bin", patternBytes(10, 1));
    folder.writeFile("patch/sample.afs/crowd_12.ADX", patternBytes(20, 2));
    LogCapture log;
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("patch")}));

    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << log.text();
    const std::string prefix = "Init patch file " + folder.pathOf("patch/sample.afs") + "\\";
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()),
              (std::set<std::string>{prefix + "crowd_12.bin", prefix + "crowd_12.ADX"}));
    // The log is written in listing order, so its last line tells which of the two files came
    // later. The test takes the winner from there, as the file system decides the order.
    const std::string winner = lines[2].substr(prefix.size());
    EXPECT_EQ(std::string(table.replacementPath(12)), folder.pathOf("patch/sample.afs/" + winner));
    // The path and the size must come from the same file; the different lengths, 10 and 20, show a
    // mix of the two.
    EXPECT_EQ(table.replacementSize(12), winner == "crowd_12.bin" ? 10u : 20u);
}

// The directory is compared after one candidate that cannot be listed and one that can, so neither
// way through the scan may leave it changed.
TEST(AfsPatchTable, TheCurrentDirectoryIsTheSameAfterTheScan) {
    GameFolder folder("curdir");
    folder.writeFile("img/sample.afs", makeArchive({"a", "b"}));
    folder.writeFile("patch/sample.afs/x_1.bin", "replacement");
    // A candidate that exists but is a file cannot be entered: its line, nothing else.
    folder.writeFile("blocked/sample.afs", "a file, not a folder");
    folder.makeFolder("elsewhere");
    const std::string before = currentDirectory();
    // Moves to a folder that is neither the starting one nor a patch folder, so a scan that
    // returned to some default place would be noticed.
    SetCurrentDirectoryA(folder.pathOf("elsewhere").c_str());

    LogCapture log;
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(),
                           {folder.pathOf("blocked"), folder.pathOf("patch")}));
    EXPECT_EQ(currentDirectory(), folder.pathOf("elsewhere"));
    EXPECT_TRUE(table.isReplaced(1));
    const std::vector<std::string> lines = log.lines();
    // The blocked folder's line, the patch folder's line and one file line. The failure on the
    // first must not end the scan, or entry 1 would not be replaced.
    ASSERT_EQ(lines.size(), 3u) << log.text();
    EXPECT_EQ(lines[0], "Init folder " + folder.pathOf("blocked/sample.afs"));
    EXPECT_EQ(lines[1], "Init folder " + folder.pathOf("patch/sample.afs"));
    // The current directory belongs to the whole process, so without this the tests that run later
    // in it would start inside this scratch folder.
    SetCurrentDirectoryA(before.c_str());
}

TEST(AfsPatchTable, QueriesOutsideTheTableAnswerNotReplaced) {
    GameFolder folder("range");
    folder.writeFile("img/sample.afs", makeArchive({"a", "b", "c"}));
    folder.writeFile("patch/sample.afs/x_2.bin", "zz");
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("patch")}));
    EXPECT_TRUE(table.isReplaced(2));
    // The range check has to come before the arithmetic on the entry: 8 + 8 * 0x7FFFFFFF does not
    // fit 32 bits. The last value is the smallest 32-bit number, written as a difference because
    // its plain hexadecimal form would be unsigned.
    for (std::int32_t entry : {-1, -2, 3, 4, 1000000, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
        EXPECT_FALSE(table.isReplaced(entry)) << entry;
        EXPECT_EQ(table.replacementSize(entry), 0u) << entry;
        EXPECT_STREQ(table.replacementPath(entry), "") << entry;
    }
}

TEST(AfsPatchTable, AnArchiveOffsetThatLooksLikeTheMarkIsNotAReplacement) {
    GameFolder folder("ownmark");
    // Entry 0 carries the mark's value as its own offset in the file, and no patch folder is
    // given. Whether an entry is replaced must therefore be known from somewhere other than the
    // offset field of the marked copy.
    folder.writeFile("img/sample.afs", makeTableOfContents(2, {{0xFFFFFFFF, 10}, {2048, 5}}, 4096));
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {}));
    EXPECT_FALSE(table.isReplaced(0));
    EXPECT_STREQ(table.replacementPath(0), "");
}

TEST(AfsPatchTable, TheSizeIsTheOneSeenAtTheScan) {
    GameFolder folder("laterchange");
    folder.writeFile("img/sample.afs", makeArchive({"a", "b"}));
    folder.writeFile("patch/sample.afs/x_1.bin", std::string(1234, 'x'));
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("patch")}));
    // The same name is written again with 99 bytes and the table is not told. Its answer must stay
    // in step with the size already placed in the resized copy.
    folder.writeFile("patch/sample.afs/x_1.bin", std::string(99, 'y'));
    EXPECT_EQ(table.replacementSize(1), 1234u);
}

} // namespace

namespace {

// A relative patch folder too long to join with the plug-in folder is passed over; it never
// falls back to a folder of the same name in the current directory.
TEST(AfsPatchTable, ARelativePatchFolderTooLongToJoinIsPassedOver) {
    GameFolder folder("longjoin");
    folder.writeFile("img/sample.afs", makeArchive({"a", "b"}));
    // Placed where a bare "sample.afs" would be found from the current directory set below. If the
    // failed join ended as an empty or relative folder, this file would be taken for entry 1.
    folder.writeFile("cwd/sample.afs/x_1.bin", "must not be taken");
    const std::string before = currentDirectory();
    SetCurrentDirectoryA(folder.pathOf("cwd").c_str());

    LogCapture log;
    AfsPatchTable table;
    // 250 characters are a valid text by themselves but leave no room for a folder in front. The
    // open still succeeds, as an unusable patch folder is no fault of the archive.
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {std::string(250, 'p')}));
    SetCurrentDirectoryA(before.c_str());
    EXPECT_FALSE(table.isReplaced(1));
    // Not even the "Init folder" line appears, since there is no complete folder path to announce.
    EXPECT_EQ(log.text(), "");
}

} // namespace

namespace {

// The wide counterpart of currentDirectory, with room for 1024 characters, because the directory
// used below is deliberately longer than a PathBuffer can hold.
std::wstring wideCurrentDirectory() {
    wchar_t path[1024] = {};
    GetCurrentDirectoryW(1024, path);
    return path;
}

// A current directory longer than a path text holds cannot be remembered as one; the scan
// must leave it as it is, not enter the patch folder and fail to come back.
TEST(AfsPatchTable, ACurrentDirectoryTooLongToRememberIsLeftAsItIs) {
    GameFolder folder("longcwd");
    folder.writeFile("img/sample.afs", makeArchive({"a", "b"}));
    folder.writeFile("patch/sample.afs/x_1.bin", "replacement");
    // The loop below adds 41 characters a round, a slash and forty letters, until the whole path
    // is more than 20 characters over the capacity.
    std::string deep = "cwd";
    while (folder.pathOf(deep).size() <= PathBuffer::capacity + 20) deep += "/" + std::string(40, 'd');
    folder.makeFolder(deep);
    const std::wstring before = wideCurrentDirectory();
    const std::string deepPath = folder.pathOf(deep);
    // Widens character by character, which is right as long as the scratch path is plain ASCII.
    const std::wstring deepWide(deepPath.begin(), deepPath.end());
    ASSERT_TRUE(SetCurrentDirectoryW(deepWide.c_str())) << GetLastError();
    // This check and the next establish the situation under test: the process really is in the
    // deep folder, and PathBuffer gives an empty text for it, as it cannot hold the path.
    ASSERT_EQ(wideCurrentDirectory(), deepWide);
    ASSERT_EQ(PathBuffer::currentDirectory().text()[0], '\0');

    AfsPatchTable table;
    const bool opened = table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("patch")});
    const std::wstring after = wideCurrentDirectory();
    // Put back before the first check of the result, since a failing ASSERT leaves the test at
    // once and would skip it.
    SetCurrentDirectoryW(before.c_str());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(after == deepWide) << "the scan left the current directory elsewhere";
    // Leaving the directory alone must not cost the patch files: the folder is still scanned and
    // entry 1 replaced.
    EXPECT_TRUE(table.isReplaced(1));
}

} // namespace

namespace {

// One finding as the listener heard it, copied with its texts so that it can be compared after
// open has returned.
struct Heard {
    std::string name;
    afs::ScanVerdict verdict;
    afs::PatchFileVerdict nameVerdict;
    std::int32_t entry;
    std::uint64_t size;
    std::uint32_t error;
    std::string path;
};

// Writes a file whose name needs the wide call. It returns nothing because the ASSERT inside
// demands a void function; a failure there ends this helper and not the test that called it.
void writeWideFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Every name of a folder gets one verdict, heard by the listener while the scan runs, and
// the table holds exactly the files judged taken. The scan never enters the folder and
// opens no file: one held by another program without sharing is taken from the listing,
// and one of 4 GiB and more is passed over by its listed size.
TEST(AfsScanVerdict, EveryNameIsHeardWithTheVerdictTheTableWasBuiltFrom) {
    GameFolder folder("verdicts");
    // Ten entries, so 0 to 9 are valid. The names below use a different number for each reason a
    // file can be refused, which lets the final loop over the entries tell the reasons apart.
    folder.writeFile("img/sample.afs", makeArchive(std::vector<std::string>(10, "entry")));
    const std::string patch = "patch/sample.afs/";
    folder.writeFile(patch + "crowd_1.bin", "one");
    folder.writeFile(patch + "readme.txt", "words");
    folder.writeFile(patch + "Thumbs.db", "");
    folder.writeFile(patch + "x_2.wav", "wave");
    folder.writeFile(patch + "x_y.bin", "y");
    folder.writeFile(patch + "x_3", "no extension");
    folder.writeFile(patch + "x_99.bin", "beyond");
    folder.writeFile(patch + "x_5.bin", "held");
    folder.writeFile(patch + "x_6.ADX", std::string(600, 'a'));
    folder.makeFolder(patch + "x_7.bin");
    {
        // 4 GiB + 10 bytes, sparse: its low 32 bits say 10.
        HANDLE big = CreateFileA(folder.pathOf(patch + "x_9.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(big, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        // 4294967296 + 10 = 4294967306 bytes. Read as 32 bits, the size would look like a small,
        // acceptable file.
        end.QuadPart = (1LL << 32) + 10;
        // The length is set by moving the pointer past the end and cutting the file there, so no
        // contents have to be written.
        ASSERT_TRUE(SetFilePointerEx(big, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(big));
        CloseHandle(big);
    }
    const std::string folderText = folder.pathOf("patch/sample.afs");
    const std::wstring wideFolder(folderText.begin(), folderText.end());
    writeWideFile(wideFolder + L"\\\u0141\u00f3d\u017a_4.bin", "polish");
    writeWideFile(wideFolder + L"\\\u65e5\u672c\u8a9e_8.bin", "japanese");
    // A sharing mode of 0 makes a second open of this file fail for as long as the handle lives,
    // so it has to stay open until the table has been built.
    HANDLE holder = CreateFileA(folder.pathOf(patch + "x_5.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const std::string cwd = currentDirectory();
    std::map<std::string, Heard> heard;
    // Goes to false at the first finding heard from another directory and stays there. It is
    // checked during the scan because a scan that entered the folder and came back would pass a
    // check made afterwards.
    bool stayedInPlace = true;
    LogCapture log;
    AfsPatchTable table;
    ASSERT_TRUE(table.open(folder.pathOf("img/sample.afs").c_str(), {folder.pathOf("patch")},
                           PathBuffer(folder.pathOf("kelmora").c_str()), [&](const afs::ScanFinding& finding) {
                               stayedInPlace = stayedInPlace && currentDirectory() == cwd;
                               EXPECT_STREQ(finding.folder, folder.pathOf("patch/sample.afs").c_str());
                               heard[finding.name] = {finding.name, finding.verdict, finding.nameVerdict,
                                                      finding.entry, finding.size, finding.error, finding.path};
                           }));
    CloseHandle(holder);
    EXPECT_TRUE(stayedInPlace);

    using V = afs::ScanVerdict;
    using N = afs::PatchFileVerdict;
    // Two verdicts belong to each name: nameVerdict judges the text alone and verdict the final
    // outcome. x_99.bin, x_9.bin and x_7.bin all pass as names and are refused for the entry
    // count, the size and being a folder.
    struct Expected { std::string name; V verdict; N nameVerdict; std::int32_t entry; };
    const std::vector<Expected> expected = {
        {"crowd_1.bin", V::Taken, N::NamesEntry, 1},
        {"readme.txt", V::NotAPatchName, N::NoUnderscore, -1},
        {"Thumbs.db", V::NotAPatchName, N::NoUnderscore, -1},
        {"x_2.wav", V::NotAPatchName, N::WrongExtension, -1},
        {"x_y.bin", V::NotAPatchName, N::NotANumber, -1},
        {"x_3", V::NotAPatchName, N::NoExtension, -1},
        {"x_99.bin", V::NoSuchEntry, N::NamesEntry, 99},
        {"x_5.bin", V::Taken, N::NamesEntry, 5},
        {"x_9.bin", V::TooLarge, N::NamesEntry, 9},
        {"x_6.ADX", V::Taken, N::NamesEntry, 6},
        {"x_7.bin", V::NotAFile, N::NamesEntry, -1},
    };
    // The two wide names reach the listener as narrow text that differs from what was written to
    // disk, so they cannot be looked up by name. They are found by their verdict and recognised by
    // their entries, 4 and 8.
    std::size_t nameNotInCodePage = 0;
    for (const auto& [name, finding] : heard)
        if (finding.verdict == V::NameNotInCodePage) {
            ++nameNotInCodePage;
            EXPECT_TRUE(finding.entry == 4 || finding.entry == 8) << name;
            EXPECT_FALSE(table.isReplaced(finding.entry)) << name;
            EXPECT_NE(log.text().find(name + " not taken: its name does not survive the ANSI code page"),
                      std::string::npos) << log.text();
        }
    EXPECT_EQ(nameNotInCodePage, 2u);
    // Eleven listed names and the two wide ones make thirteen, which is what was created: nothing
    // was skipped and nothing else was reported.
    EXPECT_EQ(heard.size(), expected.size() + 2);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        // Must stop here when the name is absent, because the lookup with [] below would insert an
        // empty finding and compare that.
        ASSERT_EQ(heard.count(e.name), 1u);
        const Heard& h = heard[e.name];
        EXPECT_EQ(h.verdict, e.verdict);
        EXPECT_EQ(h.nameVerdict, e.nameVerdict);
        // No entry is promised for a folder, so the -1 listed for x_7.bin is not compared.
        if (e.verdict != V::NotAFile) {
            EXPECT_EQ(h.entry, e.entry);
        }
        EXPECT_EQ(h.path, folder.pathOf(patch + e.name));
    }
    // The file held without sharing brought no error, which shows that the scan took its size from
    // the listing and did not try to open it.
    EXPECT_EQ(heard["x_5.bin"].error, 0u);
    EXPECT_EQ(heard["x_6.ADX"].size, 600u);
    // The finding carries all 64 bits of the size. Cut to 32 bits it would be 10.
    EXPECT_EQ(heard["x_9.bin"].size, (1ULL << 32) + 10);
    for (std::int32_t entry = 0; entry < 10; ++entry)
        EXPECT_EQ(table.isReplaced(entry), entry == 1 || entry == 5 || entry == 6) << entry;
    EXPECT_NE(log.text().find("Init patch file " + folder.pathOf(patch + "x_5.bin") + "\n"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Init patch file " + folder.pathOf(patch + "x_9.bin") +
                              " not taken: it is larger than the game can be handed (2147481600 bytes) "
                              "(4294967306 bytes)"),
              std::string::npos) << log.text();
    // The names the game could never have used are the only refusals logged.
    EXPECT_EQ(log.text().find("readme"), std::string::npos);
    // The listener heard x_99.bin with its own verdict, so a refusal that leaves no line in the
    // log can still be learned from there.
    EXPECT_EQ(log.text().find("x_99"), std::string::npos);
}

} // namespace
