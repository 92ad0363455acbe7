// kelmora.xml as users break it: every kind of document the XML reader rejects, cuts of a
// good configuration, a file held open by another program, and well-formed configurations
// with outsized, odd or unreachable values. The game must run to its end, read its archive
// entries with the right bytes and show in the log what the plug-in did.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace hostile;

namespace {

// Every module on, each with a good data file.
std::string goodConfiguration() {
    // The file names must match those that writeGoodDataFiles() writes, or the selector modules
    // would have no data to load.
    return configuration(afsModule({"patches"}) + selectorModule("StadiumSelector", "stadium.xml") +
                         selectorModule("MusicSelector", "music.xml") +
                         selectorModule("ExhibitionCategorySelector", "exhibition.xml"));
}

void writeGoodDataFiles(const GameFolder& game) {
    game.writeFile("kelmora/stadium.xml", stadiumData());
    game.writeFile("kelmora/music.xml", musicData());
    game.writeFile("kelmora/exhibition.xml", exhibitionData());
}

// Without this, the log and outputs of an earlier run in the same folder could satisfy or spoil
// the checks of the next one.
void clearLastRun(const GameFolder& game) {
    for (const char* file : {"kelmora/log.txt", "out1.bin", "out2.bin"}) game.removeFile(file);
}

// Works in one folder in three stages: a run without the plug-in as the baseline, a run with the
// good configuration to show that it has an effect, then one run for each broken document,
// compared with the baseline.
TEST(HostileConfiguration, ARejectedOrUnreadableFileLeavesTheGameAsItIs) {
    GameFolder game("hostile-config");
    writeSampleGame(game);
    writeGoodDataFiles(game);
    const std::vector<std::string> entries = sampleEntries();
    const GameFolder::Run withoutPlugin = game.run(std::string("--no-plugin ") + kSampleCommands);
    ASSERT_TRUE(ranToTheEnd(withoutPlugin));

    // The good configuration changes the game: what the broken ones must not do.
    game.writeFile("kelmora/kelmora.xml", goodConfiguration());
    const GameFolder::Run good = game.run(kSampleCommands);
    ASSERT_TRUE(ranToTheEnd(good));
    // If the good configuration gave the same output as no plug-in, the comparisons with the
    // baseline further down would pass whatever the plug-in did.
    ASSERT_NE(good.output, withoutPlugin.output);
    ASSERT_TRUE(sameBytes(game.readFile("out1.bin"), sampleReplacement()));
    ASSERT_TRUE(hasLine(logLines(game), "Module(LoadAfsHook) is enable"));

    // Clears the last run's files, writes the text as kelmora.xml, runs the game and compares it
    // with the baseline. Entry 1 is the one to look at, since the good configuration replaces it.
    auto expectTheGameUnchanged = [&](const std::string& text, bool heldOpen) {
        clearLastRun(game);
        game.writeFile("kelmora/kelmora.xml", text);
        GameFolder::Run run;
        {
            // The inner block limits the hold to the run itself. The assertion after it makes sure
            // that the file really is held in the one case that asks for it, as otherwise that
            // case would test an ordinary run.
            HeldFile held(heldOpen ? game.pathOf("kelmora/kelmora.xml") : std::string());
            ASSERT_EQ(held.held(), heldOpen);
            run = game.run(kSampleCommands);
        }
        ASSERT_TRUE(ranToTheEnd(run));
        // No hook, no table change, nothing written: the game's own bytes and output.
        EXPECT_EQ(run.output, withoutPlugin.output);
        EXPECT_TRUE(sameBytes(game.readFile("out1.bin"), entries[1]));
        EXPECT_FALSE(game.exists("kelmora/log.txt")) << "with the configuration unread, the log is off";
    };
    std::vector<BrokenDocument> cases = brokenDocuments(goodConfiguration());
    // Each cut is named by its length, so a failure's trace tells where the document ended.
    for (const std::string& cut : truncations(goodConfiguration(), 14))
        cases.push_back({"cut after " + std::to_string(cut.size()) + " bytes", cut, ""});
    for (const BrokenDocument& broken : cases) {
        SCOPED_TRACE(broken.name);
        expectRejected(broken);
        expectTheGameUnchanged(broken.text, false);
    }
    // The text is the good one here, which would change the game if it were read; only the failure
    // to open the file can leave the game as it was.
    SCOPED_TRACE("the good file held open without sharing by another program");
    expectTheGameUnchanged(goodConfiguration(), true);
}

// A well-formed configuration whose values are hostile, with the checks of its outcome.
struct ConfigurationCase {
    const char* name;
    // Runs after writeSampleGame() and before the game, so a case can add to the sample files,
    // overwrite them or remove them.
    std::function<void(const GameFolder&)> setUp;
    // Runs once the game has ended normally, with the log already split into lines.
    std::function<void(const GameFolder&, const GameFolder::Run&, const std::vector<std::string>& log)> check;
};

// Builds the expected log line for both outcomes: for a path p it ends in "p is loaded" or in "but
// fail to load p".
std::string stadiumModuleLine(const std::string& path, bool loaded) {
    return "Module(StadiumSelector) is enable, " + (loaded ? path + " is loaded" : "but fail to load " + path);
}

// The stadium rows of a game without the plug-in. The static is filled by the first call, which
// runs the game in a folder of its own; later calls reuse that output instead of starting the game
// again.
const std::string& gameStadiumRows() {
    static const std::string rows = [] {
        GameFolder game("hostile-stadiums");
        return game.run("--no-plugin stadiums").output;
    }();
    return rows;
}

// Both outputs are reduced to their stadium rows, because the baseline ran only the stadiums
// command while the tested run also printed the results of others.
void expectStadiumsUnchanged(const GameFolder::Run& run) {
    EXPECT_EQ(rowsOf(run.output, "stadium"), rowsOf(gameStadiumRows(), "stadium"));
}

// Checks a replaced entry and an unreplaced one, so a plug-in that replaced too much would fail as
// well.
void expectTheCrowdReplaced(const GameFolder& game) {
    EXPECT_TRUE(sameBytes(game.readFile("out1.bin"), sampleReplacement()));
    EXPECT_TRUE(sameBytes(game.readFile("out2.bin"), sampleEntries()[2]));
}

// Has the signature of ConfigurationCase::check, so the table below can name it directly; the run
// is not needed for these checks.
void expectArchivePatching(const GameFolder& game, const GameFolder::Run&, const std::vector<std::string>& log) {
    EXPECT_TRUE(hasLine(log, "Module(LoadAfsHook) is enable"));
    expectTheCrowdReplaced(game);
}

std::vector<ConfigurationCase> configurationCases() {
    // The lambda that uses this captures it by value, since the returned cases outlive this
    // function's locals.
    const std::string longName(300, 'n');
    return {
        {"a configuration of 10 MB",
         [](const GameFolder& game) {
             // Each of the two fillers repeats 5u << 20 = 5242880 characters, so together they
             // bring the document to 10485760 bytes and more. The module that matters comes after
             // them and is reached only by reading past both.
             const std::string filler = "<!--" + std::string(5u << 20, '-').replace(0, 1, " ") + " -->";
             const std::string ignored = "<Ignored>" + std::string(5u << 20, 'v') + "</Ignored>";
             game.writeFile("kelmora/kelmora.xml",
                            configuration(filler + ignored + afsModule({"patches"})));
         },
         expectArchivePatching},
        {"elements nested 200000 deep before the modules",
         [](const GameFolder& game) {
             // Opening and closing tags match in number, so the document stays well-formed. A
             // reader that recursed once for each level would need 200000 nested calls here.
             std::string nested;
             for (int i = 0; i < 200000; ++i) nested += "<n>";
             for (int i = 0; i < 200000; ++i) nested += "</n>";
             game.writeFile("kelmora/kelmora.xml", configuration(nested + afsModule({"patches"})));
         },
         expectArchivePatching},
        {"20000 module entries before the one that counts",
         [](const GameFolder& game) {
             // The enabling entry comes after 20001 disabled ones, so the crowd is replaced only
             // if the search for an enabled entry goes on to the end.
             std::string others;
             for (int i = 0; i < 20000; ++i) others += "<Module name=\"AFSPatch\" enable=\"0\"/>";
             // The first entry named AFSPatch gives the folders: the enabling one has its own.
             game.writeFile("kelmora/kelmora.xml",
                            configuration("<Module name=\"AFSPatch\" enable=\"0\"><PatchFolder>patches"
                                          "</PatchFolder></Module>" + others + afsModule({"unused"})));
         },
         expectArchivePatching},
        {"bytes from 0x80 up in the data file's name and the patch folder's",
         [](const GameFolder& game) {
             // The literal is split after \xE4 because the "d" that follows is a hex digit and
             // would be taken into the escape. "\xE9t" needs no split, as "t" is not one.
             writeAnsiFile(game.pathOf("kelmora/st\xE4" "dium \xE9t\xE9.xml"), stadiumData());
             writeAnsiFile(game.pathOf("kelmora/p\xE4tches/sample.afs/crowd_1.bin"), sampleReplacement());
             // Removes the sample's usual replacement, so the crowd's new bytes can come only from
             // the folder with the byte 0xE4 in its name.
             game.removeFile("kelmora/patches/sample.afs/crowd_1.bin");
             game.writeFile("kelmora/kelmora.xml",
                            configuration(afsModule({"p\xE4tches"}) +
                                          selectorModule("StadiumSelector", "st\xE4" "dium \xE9t\xE9.xml")));
         },
         [](const GameFolder& game, const GameFolder::Run& run, const std::vector<std::string>& log) {
             EXPECT_TRUE(hasLine(log, stadiumModuleLine(game.pathOf("kelmora/st\xE4" "dium \xE9t\xE9.xml"), true)));
             EXPECT_TRUE(hasLine(log, "Init patch file " + game.pathOf("kelmora/p\xE4tches/sample.afs/crowd_1.bin")));
             // The log line alone says that the file was loaded; differing rows show that its data
             // reached the game's table.
             EXPECT_NE(rowsOf(run.output, "stadium"), rowsOf(gameStadiumRows(), "stadium"));
             expectTheCrowdReplaced(game);
         }},
        {"PatchFolder texts of 300 bytes, relative beside the folders a cut name would give, and absolute",
         [longName](const GameFolder& game) {
             // These two are decoys: if an overlong folder name were dropped and only the
             // archive's folder kept, one of them could replace entry 2. expectTheCrowdReplaced()
             // requires that entry to keep the archive's bytes.
             game.writeFile("sample.afs/crowd_2.bin", "from the current folder");
             game.writeFile("kelmora/sample.afs/crowd_2.bin", "from the plug-in folder");
             const std::string absolute = game.pathOf("") + std::string(300, 'f');
             game.writeFile("kelmora/kelmora.xml", configuration(afsModule({longName, absolute, "patches"})));
         },
         [](const GameFolder& game, const GameFolder::Run&, const std::vector<std::string>& log) {
             // The one folder is "patches"; the two overlong ones get no line.
             EXPECT_EQ(countLinesStartingWith(log, "Init folder "), 1u);
             expectTheCrowdReplaced(game);
         }},
        {"a patch folder where the archive's folder is a file",
         [](const GameFolder& game) {
             game.writeFile("kelmora/other/sample.afs", "a file, not a folder");
             game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"other", "patches"})));
         },
         [](const GameFolder& game, const GameFolder::Run&, const std::vector<std::string>& log) {
             // The folder line is still logged for the path that is a file, but it yields nothing:
             // the single patch file comes from "patches", the next folder in the list.
             EXPECT_TRUE(hasLine(log, "Init folder " + game.pathOf("kelmora/other/sample.afs")));
             EXPECT_EQ(countLinesStartingWith(log, "Init patch file "), 1u);
             expectTheCrowdReplaced(game);
         }},
        {"a log.txt that cannot be created",
         [](const GameFolder& game) {
             // A directory that already has the name prevents a file of that name from being
             // created. The check therefore leaves the log aside and looks only at the entries
             // read.
             game.makeFolder("kelmora/log.txt");
             game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
         },
         [](const GameFolder& game, const GameFolder::Run&, const std::vector<std::string>&) {
             expectTheCrowdReplaced(game);
         }},
    };
}

TEST(HostileConfiguration, OutsizedOddAndUnreachableValues) {
    for (const ConfigurationCase& testCase : configurationCases()) {
        SCOPED_TRACE(testCase.name);
        // A new folder for each case keeps one case's decoys and removed files from affecting the
        // next.
        GameFolder game("hostile-values");
        writeSampleGame(game);
        testCase.setUp(game);
        const GameFolder::Run run = game.run(kSampleCommands);
        ASSERT_TRUE(ranToTheEnd(run));
        testCase.check(game, run, logLines(game));
    }
}

// A file attribute that names no readable data file, and the path the failure names.
struct UnreadableDataFile {
    const char* name;
    // The attribute's value exactly as it goes into the configuration.
    std::string file;
    // A function rather than a string, because most of these paths depend on the game folder,
    // which is created only when the case runs.
    std::function<std::string(const GameFolder&)> reportedPath;
    bool heldOpen = false;
};

TEST(HostileConfiguration, AFileAttributeThatNamesNoReadableFileFailsItsModuleAlone) {
    // The two 300-byte names are reported differently. The absolute one is expected cut to 259
    // bytes, 3 for "C:\" and 256 letters, which with the terminator fills MAX_PATH; the relative
    // one is expected whole behind the plug-in folder.
    const std::vector<UnreadableDataFile> cases = {
        // The joined path does not fit a path buffer: nothing is loaded, from anywhere, and
        // the module line names the plug-in folder joined with the file as written.
        {"300 bytes, relative", std::string(300, 'n'),
         [](const GameFolder& game) { return game.pathOf("kelmora") + "\\" + std::string(300, 'n'); }},
        {"300 bytes, absolute", "C:\\" + std::string(297, 'a'),
         [](const GameFolder&) { return "C:\\" + std::string(256, 'a'); }},
        {"a folder", "data", [](const GameFolder& game) { return game.pathOf("kelmora/data"); }},
        {"a missing drive", "Q:\\data\\stadium.xml", [](const GameFolder&) { return "Q:\\data\\stadium.xml"; }},
        {"a file held open without sharing by another program", "stadium.xml",
         [](const GameFolder& game) { return game.pathOf("kelmora/stadium.xml"); }, true},
    };
    for (const UnreadableDataFile& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        GameFolder game("hostile-file");
        writeSampleGame(game);
        game.makeFolder("kelmora/data");
        // A good stadium.xml is there in every case, so loading it in place of the file that was
        // named would change the rows and be noticed.
        game.writeFile("kelmora/stadium.xml", stadiumData());
        // The failing selector stands before the archive module, so a failure that ended the
        // handling of modules would show up as missing replacements.
        game.writeFile("kelmora/kelmora.xml", configuration(selectorModule("StadiumSelector", testCase.file) +
                                                            afsModule({"patches"})));
        GameFolder::Run run;
        {
            HeldFile held(testCase.heldOpen ? game.pathOf("kelmora/stadium.xml") : std::string());
            ASSERT_EQ(held.held(), testCase.heldOpen);
            run = game.run(kSampleCommands);
        }
        ASSERT_TRUE(ranToTheEnd(run));
        const std::vector<std::string> log = logLines(game);
        EXPECT_TRUE(hasLine(log, stadiumModuleLine(testCase.reportedPath(game), false)));
        // The failed module must leave the stadium table alone, while the archive module next to
        // it still does its work.
        expectStadiumsUnchanged(run);
        expectArchivePatching(game, run, log);
    }
}

} // namespace
