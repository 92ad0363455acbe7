// Archives and patch folders as users and accidents leave them: the plug-in's copy of an
// archive empty, cut, with absurd entry counts or no archive at all while the game reads
// its own good copy; patch folders with thousands of files, paths at and over the path
// length, names with bytes from 0x80 up, and replacement files another program holds open.
// Every read must complete with the replacement's bytes for a replaced entry and the
// archive's otherwise.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace hostile;

namespace {

std::string readCommands(unsigned first, unsigned last) {
    std::string commands;
    for (unsigned entry = first; entry <= last; ++entry)
        commands += " read 3 " + std::to_string(entry) + " out" + std::to_string(entry) + ".bin";
    return commands;
}

const std::map<unsigned, std::string>& looseFiles() {
    static const std::map<unsigned, std::string> files = {
        {1, sampleReplacement()}, {5, patternBytes(10, 5)}, {12, patternBytes(70000, 12)}};
    return files;
}

void writeLooseFiles(const GameFolder& game, const std::string& archiveName) {
    const std::map<unsigned, const char*> names = {{1, "crowd_1.bin"}, {5, "x_5.ADX"}, {12, "chant_012.bin"}};
    for (const auto& [entry, bytes] : looseFiles())
        game.writeFile("kelmora/patches/" + archiveName + "/" + names.at(entry), bytes);
}

// Every entry of the sample archive read: replaced ones give their loose files.
void expectEntries(const GameFolder& game, const std::set<unsigned>& replaced) {
    const std::vector<std::string> entries = sampleEntries();
    for (unsigned entry = 0; entry < entries.size(); ++entry) {
        const std::string expected = replaced.count(entry) ? looseFiles().at(entry) : entries[entry];
        EXPECT_TRUE(sameBytes(game.readFile("out" + std::to_string(entry) + ".bin"), expected)) << "entry " << entry;
    }
}

// The plug-in's copy of the archive (img\sample.afs) and what it replaces.
struct ArchiveCase {
    const char* name;
    std::function<void(const GameFolder&)> write;
    std::set<unsigned> replaced;
    bool tableBuilt;  // "Init folder" is logged once the table is built
    bool heldOpen = false;
};

void writeArchive(const GameFolder& game, const std::string& bytes) { game.writeFile("img/sample.afs", bytes); }

std::vector<ArchiveCase> archiveCases() {
    const std::string good = archiveOf(sampleEntries());
    const std::set<unsigned> all = {1, 5, 12};
    std::string markedWithoutFile = good;
    markedWithoutFile.replace(8 + 8 * 3, 4, "\xFF\xFF\xFF\xFF", 4);
    std::string wrongMagic = good;
    wrongMagic[3] = '\x01';
    return {
        {"an empty file", [](const GameFolder& game) { writeArchive(game, ""); }, {}, false},
        {"shorter than the header", [](const GameFolder& game) { writeArchive(game, std::string("AFS\0\x10\0\0", 7)); },
         {}, false},
        {"a text file", [](const GameFolder& game) { writeArchive(game, "no archive here, just words\r\n"); }, {}, false},
        {"a fourth magic byte other than 0", [wrongMagic](const GameFolder& game) { writeArchive(game, wrongMagic); },
         {}, false},
        {"the header alone", [](const GameFolder& game) { writeArchive(game, archiveHead(16, 0)); }, all, true},
        {"cut inside the table of contents",
         [good](const GameFolder& game) { writeArchive(game, good.substr(0, 8 + 8 * 6 + 3)); }, all, true},
        {"an entry count of 0", [](const GameFolder& game) { writeArchive(game, archiveHead(0, 0) + std::string(4000, '\0')); },
         {}, true},
        {"an entry count of 0xFFFFFFFF", [](const GameFolder& game) { writeArchive(game, archiveHead(0xFFFFFFFFu, 16)); },
         {}, false},
        {"an entry count whose table block passes 4 GB",
         [](const GameFolder& game) { writeArchive(game, archiveHead(0x1FFFFFFFu, 16)); }, {}, false},
        {"an entry count of 1048576 in a file of 8 bytes",
         [](const GameFolder& game) { writeArchive(game, archiveHead(1u << 20, 0)); }, all, true},
        {"an offset field that holds the replaced mark, with no loose file",
         [markedWithoutFile](const GameFolder& game) { writeArchive(game, markedWithoutFile); }, all, true},
        {"missing from the img folder", [](const GameFolder&) {}, {}, false},
        {"a folder named like the archive", [](const GameFolder& game) { game.makeFolder("img/sample.afs"); }, {}, false},
        {"held open without sharing by another program",
         [good](const GameFolder& game) { writeArchive(game, good); }, {}, false, true},
    };
}

TEST(HostileArchives, ThePluginsCopyOfAnArchiveBrokenWhileTheGamesCopyIsGood) {
    for (const ArchiveCase& testCase : archiveCases()) {
        SCOPED_TRACE(testCase.name);
        GameFolder game("hostile-archive");
        game.writeFile("img/game.afs", archiveOf(sampleEntries()));
        writeLooseFiles(game, "sample.afs");
        game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
        testCase.write(game);
        GameFolder::Run run;
        {
            HeldFile held(testCase.heldOpen ? game.pathOf("img/sample.afs") : std::string());
            ASSERT_EQ(held.held(), testCase.heldOpen);
            run = game.run("load-archive-from 3 img\\sample.afs img\\game.afs" + readCommands(0, 15));
        }
        ASSERT_TRUE(ranToTheEnd(run));
        expectEntries(game, testCase.replaced);
        const std::vector<std::string> log = logLines(game);
        EXPECT_TRUE(hasLine(log, "LoadAfs 3, sample.afs"));
        EXPECT_EQ(countLinesStartingWith(log, "Init folder "), testCase.tableBuilt ? 1u : 0u);
        EXPECT_EQ(countLinesStartingWith(log, "Init patch file "), testCase.tableBuilt ? testCase.replaced.size() : 0u);
    }
}

TEST(HostileArchives, APatchFolderOfThousandsOfFilesAndDecoys) {
    GameFolder game("hostile-thousands");
    constexpr unsigned kEntries = 3000;
    std::vector<std::string> entries;
    for (unsigned entry = 0; entry < kEntries; ++entry) entries.push_back(patternBytes(16 + entry % 50, entry));
    game.writeFile("img/many.afs", archiveOf(entries));
    // Every entry but each fifth is replaced; each fifth has a decoy: another extension,
    // a number beyond the archive, a negative one, no underscore, a folder.
    std::map<unsigned, std::string> replacements;
    unsigned decoys = 0;
    for (unsigned entry = 0; entry < kEntries; ++entry) {
        const std::string number = std::to_string(entry);
        if (entry % 5 != 0) {
            replacements[entry] = patternBytes(20 + entry % 30, 100000 + entry);
            game.writeFile("kelmora/patches/many.afs/t_" + number + ".bin", replacements[entry]);
            continue;
        }
        const std::string decoy[] = {"t_" + number + ".txt", "t_" + std::to_string(kEntries + entry) + ".bin",
                                     "t_-" + number + ".bin", "t" + number + ".bin", "t_" + number + ".bin.old"};
        game.writeFile("kelmora/patches/many.afs/" + decoy[(entry / 5) % 5], "decoy");
        ++decoys;
    }
    game.makeFolder("kelmora/patches/many.afs/folder_10.bin");
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));

    const std::vector<unsigned> sample = {0, 1, 10, 999, 1000, 1001, 1499, 2998, 2999};
    std::string commands = "load-archive 3 img\\many.afs";
    for (unsigned entry : sample)
        commands += " read 3 " + std::to_string(entry) + " out" + std::to_string(entry) + ".bin";
    const GameFolder::Run run = game.run(commands);
    ASSERT_TRUE(ranToTheEnd(run));
    for (unsigned entry : sample) {
        const bool replaced = replacements.count(entry) != 0;
        EXPECT_TRUE(sameBytes(game.readFile("out" + std::to_string(entry) + ".bin"),
                              replaced ? replacements[entry] : entries[entry]))
            << "entry " << entry;
    }
    const std::vector<std::string> log = logLines(game);
    EXPECT_EQ(countLinesStartingWith(log, "Init patch file "), replacements.size());
    EXPECT_EQ(decoys, kEntries / 5);
}

// An absolute patch folder whose path, with the archive's folder and a file name, comes to
// length bytes.
std::string folderForPathLength(const GameFolder& game, const char* branch, const std::string& fileName,
                                std::size_t length) {
    std::string folder = game.pathOf(branch);
    const std::size_t rest = std::string("\\sample.afs\\").size() + fileName.size();
    while (folder.size() + rest < length) folder += folder.size() + rest + 21 <= length ? "\\twenty-byte-folder__" : "x";
    return folder;
}

TEST(HostileArchives, ReplacementPathsAtAndBeyondThePathLength) {
    GameFolder game("hostile-long");
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    // 259 bytes: the longest path a path slot holds; 260 and more cannot be taken.
    const std::string fits = folderForPathLength(game, "a", "crowd_1.bin", 259);
    const std::string tooLong = folderForPathLength(game, "b", "x_5.ADX", 260);
    const std::string farTooLong = folderForPathLength(game, "c", "chant_012.bin", 300);
    const std::string fitsFile = fits + "\\sample.afs\\crowd_1.bin";
    const std::string tooLongFile = tooLong + "\\sample.afs\\x_5.ADX";
    const std::string farTooLongFile = farTooLong + "\\sample.afs\\chant_012.bin";
    ASSERT_EQ(fitsFile.size(), 259u);
    ASSERT_EQ(tooLongFile.size(), 260u);
    writeLongPathFile(fitsFile, looseFiles().at(1));
    writeLongPathFile(tooLongFile, looseFiles().at(5));
    writeLongPathFile(farTooLongFile, looseFiles().at(12));
    struct Cleanup {
        const GameFolder& game;
        ~Cleanup() {
            for (const char* branch : {"a", "b", "c"}) removeLongPathTree(game.pathOf(branch));
        }
    } cleanup{game};
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({fits, tooLong, farTooLong})));

    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs" + readCommands(0, 15));
    ASSERT_TRUE(ranToTheEnd(run));
    expectEntries(game, {1});
    const std::vector<std::string> log = logLines(game);
    EXPECT_TRUE(hasLine(log, "Init patch file " + fitsFile));
    EXPECT_EQ(countLinesStartingWith(log, "Init patch file "), 1u);
    // The first two folders fit and are scanned; the third is longer than a path buffer.
    EXPECT_TRUE(hasLine(log, "Init folder " + tooLong + "\\sample.afs"));
    EXPECT_EQ(countLinesStartingWith(log, "Init folder "), 2u);
}

TEST(HostileArchives, NamesWithBytesFrom0x80Up) {
    GameFolder game("hostile-names");
    const std::string archive = "s\xE4mple \xE9t\xE9.afs";
    writeAnsiFile(game.pathOf("img/" + archive), archiveOf(sampleEntries()));
    writeAnsiFile(game.pathOf("kelmora/patches/" + archive + "/cr\xF6wd_1.bin"), looseFiles().at(1));
    writeAnsiFile(game.pathOf("kelmora/patches/" + archive + "/\xC4\xD6\xDC_5.ADX"), looseFiles().at(5));
    writeAnsiFile(game.pathOf("kelmora/patches/" + archive + "/chant_012.bin"), looseFiles().at(12));
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));

    const GameFolder::Run run = game.run("load-archive 3 \"img\\" + archive + "\"" + readCommands(0, 15));
    ASSERT_TRUE(ranToTheEnd(run));
    expectEntries(game, {1, 5, 12});
    const std::vector<std::string> log = logLines(game);
    EXPECT_TRUE(hasLine(log, "LoadAfs 3, " + archive));
    // The name slot keeps 16 bytes of the name.
    EXPECT_TRUE(hasLine(log, "AfsTrace: Load " + archive.substr(0, 16) + ":1"));
    EXPECT_TRUE(hasLine(log, "Init patch file " + game.pathOf("kelmora/patches/" + archive + "/cr\xF6wd_1.bin")));
}

TEST(HostileArchives, ANameOf300BytesWithoutFoldersNamesNoFileInTheImgFolder) {
    GameFolder game("hostile-300");
    game.writeFile("img/game.afs", archiveOf(sampleEntries()));
    writeLooseFiles(game, "game.afs");
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
    const std::string name(300, 'n');
    const GameFolder::Run run = game.run("load-archive-from 3 " + name + " img\\game.afs" + readCommands(0, 15));
    ASSERT_TRUE(ranToTheEnd(run));
    expectEntries(game, {});
    EXPECT_TRUE(hasLine(logLines(game), "LoadAfs 3, " + name.substr(0, 259)));
}

// The game's name text of an archive may hold folders; only its last component names the
// file, also when the whole text is longer than a path: the component is taken before
// anything is cut.
TEST(HostileArchives, ANameTextOf300BytesWithFoldersStillNamesItsArchive) {
    GameFolder game("hostile-300-folders");
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    writeLooseFiles(game, "sample.afs");
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
    const std::string nameText = "data\\" + std::string(290, 'f') + "\\sample.afs";
    const GameFolder::Run run = game.run("load-archive 3 " + nameText + readCommands(0, 15));
    ASSERT_TRUE(ranToTheEnd(run));
    EXPECT_TRUE(hasLine(logLines(game), "LoadAfs 3, sample.afs"));
    expectEntries(game, {1, 5, 12});
}

// A replacement file that another program holds open while the game runs. A program that
// holds it for writing (an editor that lets others read and write) is still writing it:
// the game reads the archive's entry whole and the log says so once; a program that shares
// nothing keeps every request of it from opening it: the scan, which only lists, takes it,
// and each request says why the archive's entry is read whole. No handle that is not open
// reaches the game.
TEST(HostileArchives, AReplacementFileHeldOpenByAnotherProgram) {
    struct Holder { const char* name; unsigned long sharing; bool beingWritten; };
    for (const Holder holder : {Holder{"no sharing", 0, false},
                                Holder{"an editor's sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                                Holder{"every sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true}}) {
        SCOPED_TRACE(holder.name);
        GameFolder game("hostile-held");
        game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
        writeLooseFiles(game, "sample.afs");
        game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
        const std::string held = game.pathOf("kelmora/patches/sample.afs/crowd_1.bin");
        GameFolder::Run run;
        {
            HeldFile file(held, holder.sharing);
            ASSERT_TRUE(file.held());
            run = game.run("load-archive 3 img\\sample.afs" + readCommands(0, 15) + " read 3 1 again1.bin");
        }
        ASSERT_TRUE(ranToTheEnd(run));
        const std::vector<std::string> log = logLines(game);
        EXPECT_TRUE(hasLine(log, "Init patch file " + held));
        EXPECT_EQ(hasLine(log, "AfsTrace: Cannot open " + held + " (error 32), the archive's entry is read: "
                               "another program holds it: close the program that holds it"), !holder.beingWritten);
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: Cannot open"), holder.beingWritten ? 0u : 2u);
        // Said once, not at every read.
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: " + held + " is being written, the archive's entry is read"),
                  holder.beingWritten ? 1u : 0u);
        expectEntries(game, {5, 12});
        EXPECT_TRUE(sameBytes(game.readFile("again1.bin"), sampleEntries()[1]));
    }
}

TEST(HostileArchives, AReplacementOfTenMegabytes) {
    GameFolder game("hostile-big-loose");
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    const std::string big = patternBytes(10u << 20, 10);
    game.writeFile("kelmora/patches/sample.afs/big_3.bin", big);
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs read 3 3 out3.bin read 3 4 out4.bin");
    ASSERT_TRUE(ranToTheEnd(run));
    EXPECT_TRUE(sameBytes(game.readFile("out3.bin"), big));
    EXPECT_TRUE(sameBytes(game.readFile("out4.bin"), sampleEntries()[4]));
}

} // namespace
