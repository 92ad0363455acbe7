// Archive patching from end to end: the stand-in game loads archives and reads entries in
// temporary game folders, with and without the plug-in, and the bytes it got are compared
// with the loose files and the archive.
#include "afs_test_support.h"
#include "support/kelmora_xml.h"
#include "support/game_folder.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using afstest::makeArchive;
using afstest::patternBytes;

namespace {

// The order of patchFolders is kept in the list handed to afsModule, and the folder tests below
// depend on it: where two folders hold a file for the same entry, the later one is expected to
// win.
std::string configuration(const std::vector<std::string>& patchFolders, bool enabled = true) {
    return testconfig::kelmoraXml(testconfig::afsModule(patchFolders, enabled));
}

// The log is written in text mode, so its lines end in "\r\n". Searches for a message followed by
// "\n" match only once the carriage returns are gone.
std::string withoutCarriageReturns(std::string text) {
    std::string result;
    for (char c : text)
        if (c != '\r') result += c;
    return result;
}

// The archive's entries: sizes that differ, one larger than the game's read chunk.
std::vector<std::string> sampleEntries() {
    std::vector<std::string> entries;
    // Sizes run from 600 to 1155 bytes, so a reported size alone tells which entry was read; entry
    // 12, for example, has 600 + 37 * 12 = 1044 bytes.
    for (unsigned i = 0; i < 16; ++i) entries.push_back(patternBytes(600 + 37 * i, 100 + i));
    // Replaces the 933 bytes the loop made for entry 9 but keeps its second argument, 100 + 9.
    entries[9] = patternBytes(150000, 109);
    return entries;
}

// Both ends are included, and every command starts with a space, so the result can be appended
// straight to a load-archive command. For (3, 0, 5) it gives " read 3 0 out0.bin" up to " read 3 5
// out5.bin"; a first above last gives an empty text.
std::string readCommands(unsigned archive, unsigned first, unsigned last) {
    std::string commands;
    for (unsigned entry = first; entry <= last; ++entry)
        commands += " read " + std::to_string(archive) + " " + std::to_string(entry) + " out" +
                    std::to_string(entry) + ".bin";
    return commands;
}

// The same folder and commands are run twice, first without the plug-in as a baseline and then
// with it, and one loop checks both runs. The four loose files cover a larger, a smaller, a
// multi-chunk and an empty replacement.
TEST(AfsEndToEnd, ReplacedEntriesAreTheLooseFilesAndTheRestTheArchive) {
    GameFolder game("afs-e2e");
    const std::vector<std::string> entries = sampleEntries();
    const std::string archive = makeArchive(entries);
    game.writeFile("img/sample.afs", archive);
    const std::map<unsigned, std::string> loose = {
        {12, patternBytes(900 + 37 * 12, 1)}, // larger than the entry
        {4, patternBytes(10, 2)},             // smaller
        {6, patternBytes(300000, 3)},         // larger than one read chunk of the game
        {7, ""},                              // empty: never handed to the game
    };
    // The file name carries the entry number after its underscore. The names vary what surrounds
    // it: leading zeros (006 means entry 6) and an extension in upper case. Every key of loose
    // needs a name here, because names.at throws for a missing one.
    const std::map<unsigned, std::string> names = {
        {12, "crowd_12.bin"}, {4, "voice_4.ADX"}, {6, "big_006.bin"}, {7, "empty_7.adx"}};
    for (const auto& [entry, bytes] : loose) game.writeFile("kelmora/patches/sample.afs/" + names.at(entry), bytes);
    game.writeFile("kelmora/kelmora.xml", configuration({"patches"}));

    // The toc command comes last so that it shows the table as the reads have left it.
    const std::string commands = "load-archive 3 img\\sample.afs" + readCommands(3, 0, 15) + " toc 3";
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "with the plug-in" : "without the plug-in");
        const GameFolder::Run run = game.run((plugin ? "" : "--no-plugin ") + commands);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<std::string> lines = linesOf(run.output);
        // One load line, 16 read lines and 16 toc lines make 33. This has to be an ASSERT, since
        // the checks below index lines without testing the range.
        ASSERT_EQ(lines.size(), 1u + 16 + 16) << run.output;
        EXPECT_EQ(lines[0], "load-archive\t3\timg\\sample.afs\t16");
        for (unsigned entry = 0; entry < 16; ++entry) {
            // An empty file gives the archive's entry: the game is never handed 0 bytes.
            const bool replaced = plugin && loose.count(entry) && !loose.at(entry).empty();
            // Entry 12 is expected to have 1344 bytes with the plug-in and 1044 without. Entry 7,
            // whose loose file is empty, keeps the archive's 859 bytes in both runs.
            const std::string& expected = replaced ? loose.at(entry) : entries[entry];
            EXPECT_EQ(game.readFile("out" + std::to_string(entry) + ".bin"), expected) << "entry " << entry;
            EXPECT_EQ(lines[1 + entry], "read\t3\t" + std::to_string(entry) + "\t" + std::to_string(expected.size()));
        }
        // The game's own table of contents is the archive's, also after the reads.
        std::uint32_t offset = 2048;
        // The toc lines start at index 17, after the load line and the 16 reads. Offsets start at
        // 2048 and stay the archive's even for replaced entries, so a longer loose file must not
        // shift the entries after it.
        for (unsigned entry = 0; entry < 16; ++entry) {
            EXPECT_EQ(lines[17 + entry], "toc\t3\t" + std::to_string(entry) + "\t" + std::to_string(offset) + "\t" +
                                             std::to_string(entries[entry].size()));
            // Rounds the size up to whole 2048-byte blocks. Most entries take one block; entry 9
            // takes 74 (151552 bytes), so entry 10 moves from 20480 to 172032.
            offset += (entries[entry].size() + 2047) / 2048 * 2048;
        }
        EXPECT_EQ(game.readFile("img/sample.afs"), archive) << "the archive file is untouched";
        for (const auto& [entry, bytes] : loose)
            EXPECT_EQ(game.readFile("kelmora/patches/sample.afs/" + names.at(entry)), bytes);
    }
}

// Entries 1 and 2 each have a file in two folders, so they show precedence in both directions:
// absolute over relative, then relative over absolute.
TEST(AfsEndToEnd, RelativeAndAbsoluteFoldersAndTheLaterFolderWins) {
    GameFolder game("afs-folders");
    const std::vector<std::string> entries = sampleEntries();
    game.writeFile("img/sample.afs", makeArchive(entries));
    game.writeFile("kelmora/patches/sample.afs/a_1.bin", "relative, overridden by the absolute folder");
    game.writeFile("extra/sample.afs/b_1.bin", "absolute, listed second");
    game.writeFile("extra/sample.afs/c_2.bin", "absolute, overridden by the third folder");
    game.writeFile("kelmora/more/sample.afs/d_2.bin", "relative, listed third");
    game.writeFile("kelmora/patches/sample.afs/e_3.bin", "relative only");
    game.writeFile("extra/other.afs/f_4.bin", "another archive's folder");
    // Relative folders are found under kelmora, while "extra" lies outside it and is given by its
    // full path.
    game.writeFile("kelmora/kelmora.xml", configuration({"patches", game.pathOf("extra"), "more"}));

    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs" + readCommands(3, 0, 5));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game.readFile("out1.bin"), "absolute, listed second");
    EXPECT_EQ(game.readFile("out2.bin"), "relative, listed third");
    EXPECT_EQ(game.readFile("out3.bin"), "relative only");
    // Entries 0 and 5 have no loose file. Entry 4 has one, but under other.afs, which must not
    // affect sample.afs.
    for (unsigned entry : {0u, 4u, 5u}) EXPECT_EQ(game.readFile("out" + std::to_string(entry) + ".bin"), entries[entry]);
}

// Both runs load two archives into the same number, 3. If the plug-in cannot open the second, the
// first one's replacements stay in force; if it can, they are dropped.
TEST(AfsEndToEnd, ASecondLoadKeepsTheEarlierTableWhenItsOpenFails) {
    GameFolder game("afs-reload");
    const std::vector<std::string> entries = sampleEntries();
    std::vector<std::string> otherEntries = entries;
    // Keeps every size, so both archives have the same table and differ in content alone, which
    // shows whose bytes a read returned.
    for (std::string& entry : otherEntries) entry = patternBytes(entry.size(), 7);
    // other.afs: the same table, but not an archive to the plug-in (the game does not look
    // at the magic). second.afs: a good archive without patch folder.
    std::string other = makeArchive(otherEntries);
    other[3] = 'X';
    game.writeFile("img/sample.afs", makeArchive(entries));
    game.writeFile("img/other.afs", other);
    game.writeFile("img/second.afs", makeArchive(otherEntries));
    game.writeFile("kelmora/patches/sample.afs/crowd_12.bin", "the earlier table's file");
    game.writeFile("kelmora/kelmora.xml", configuration({"patches"}));

    const GameFolder::Run failed = game.run("load-archive 3 img\\sample.afs load-archive 3 img\\other.afs"
                                            " read 3 12 out12.bin read 3 2 out2.bin");
    ASSERT_EQ(failed.exitCode, 0) << failed.errors;
    EXPECT_EQ(game.readFile("out12.bin"), "the earlier table's file");
    EXPECT_EQ(game.readFile("out2.bin"), otherEntries[2]) << "the game reads its new archive";
    const std::string log = withoutCarriageReturns(game.readFile("kelmora/log.txt"));
    // The second load is logged under its new name even though the plug-in keeps the earlier
    // table; the trace of the read below still carries the earlier name.
    EXPECT_NE(log.find("LoadAfs 3, other.afs\n"), std::string::npos) << log;
    EXPECT_NE(log.find("AfsTrace: Load sample.afs:12\n"), std::string::npos) << "the earlier name: " << log;

    const GameFolder::Run replaced = game.run("load-archive 3 img\\sample.afs load-archive 3 img\\second.afs"
                                              " read 3 12 out12.bin");
    ASSERT_EQ(replaced.exitCode, 0) << replaced.errors;
    EXPECT_EQ(game.readFile("out12.bin"), otherEntries[12]) << "the new table replaces nothing";
}

// Compares the whole log after its banner, so an extra, missing or reordered message fails the
// test. The folder "missing" does not exist and is expected to leave no line.
TEST(AfsEndToEnd, TheLogShowsTheArchiveMessages) {
    GameFolder game("afs-log");
    const std::vector<std::string> entries = sampleEntries();
    game.writeFile("img/sample.afs", makeArchive(entries));
    game.writeFile("kelmora/patches/sample.afs/crowd_12.bin", "crowd");
    game.writeFile("kelmora/kelmora.xml", configuration({"patches", "missing"}));

    // The game's name text has folders: only its last component counts.
    const GameFolder::Run run = game.run("load-archive 3 data\\img\\sample.afs read 3 12 a.bin read 3 5 b.bin");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string folder = game.pathOf("kelmora\\patches\\sample.afs");
    const std::string raw = game.readFile("kelmora/log.txt");
    std::vector<std::string> lines = linesOf(raw);
    // Guards the erase below, which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty()) << raw;
    lines.erase(lines.begin()); // the banner
    const std::vector<std::string> expected = {
        "Module(LoadAfsHook) is enable",
        "LoadAfs 3, sample.afs",
        "Init folder " + folder,
        "Init patch file " + folder + "\\crowd_12.bin",
        "AfsTrace: Load sample.afs:12", // the two trace sites
        "AfsTrace: Load sample.afs:12",
        "AfsTrace: Load " + folder + "\\crowd_12.bin",
        "AfsTrace: Load sample.afs:5",
        "AfsTrace: Load sample.afs:5",
    };
    // Entry 12 has a third trace line naming its loose file; entry 5 has none and stops after the
    // two trace sites.
    EXPECT_EQ(lines, expected) << raw;
    // Every message is one line of its own, written in text mode.
    EXPECT_NE(raw.find("\nLoadAfs 3, sample.afs\r\nInit folder "), std::string::npos);
    EXPECT_EQ(game.readFile("a.bin"), "crowd");
    EXPECT_EQ(game.readFile("b.bin"), entries[5]);
}

// The loose file is in place and its folder is listed, so the disabled module is the one reason
// for entry 12 to come from the archive.
TEST(AfsEndToEnd, WithTheModuleOffTheArchiveIsReadAsItIs) {
    GameFolder game("afs-off");
    const std::vector<std::string> entries = sampleEntries();
    game.writeFile("img/sample.afs", makeArchive(entries));
    game.writeFile("kelmora/patches/sample.afs/crowd_12.bin", "crowd");
    game.writeFile("kelmora/kelmora.xml", configuration({"patches"}, false));
    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs read 3 12 a.bin");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(game.readFile("a.bin"), entries[12]);
    // Searching for "LoadAfs" also rules out the "Module(LoadAfsHook) is enable" line, not just
    // the load message.
    EXPECT_EQ(withoutCarriageReturns(game.readFile("kelmora/log.txt")).find("LoadAfs"), std::string::npos);
}

} // namespace
