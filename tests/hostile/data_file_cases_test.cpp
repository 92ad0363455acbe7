// The selectors' data files as users break them, and data files of 10 MB. A rejected data
// file leaves its game table as it was and the other modules working; an outsized one is
// read within the selectors' bounds, with a line in the log for everything left out.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hostile;

namespace {

// The arrays go together by index: module i reads data file i. Later code leans on this order: the
// well-formed documents are listed the same way, and index 2 is the module whose log line does not
// depend on how its load went.
const char* const kModules[] = {"StadiumSelector", "MusicSelector", "ExhibitionCategorySelector"};
const char* const kDataFiles[] = {"stadium.xml", "music.xml", "exhibition.xml"};

// Turns on the archive module along with the three selectors, so each run also shows whether a bad
// data file disturbs the archive reads.
std::string allModules() {
    std::string modules = afsModule({"patches"});
    for (int i = 0; i < 3; ++i) modules += selectorModule(kModules[i], kDataFiles[i]);
    return configuration(modules);
}

// Gives the complete log line, since hasLine compares whole lines: for module 0 it is
// "Module(StadiumSelector) is enable, <path> is loaded", or the same start with "but fail to load
// <path>".
std::string moduleLine(const GameFolder& game, int module, bool loaded) {
    const std::string path = game.pathOf(std::string("kelmora/") + kDataFiles[module]);
    return std::string("Module(") + kModules[module] + ") is enable, " +
           (loaded ? path + " is loaded" : "but fail to load " + path);
}

TEST(HostileDataFiles, ARejectedDataFileChangesNothingAndTheLogSaysSo) {
    GameFolder game("hostile-data");
    writeSampleGame(game);
    // The rows printed without the plug-in are the baseline: after a rejected file the stadium and
    // music rows must equal these.
    const GameFolder::Run withoutPlugin = game.run(std::string("--no-plugin ") + kSampleCommands);
    ASSERT_TRUE(ranToTheEnd(withoutPlugin));
    game.writeFile("kelmora/kelmora.xml", allModules());

    const std::string good[] = {stadiumData(), musicData(), exhibitionData()};
    for (int i = 0; i < 3; ++i) game.writeFile(std::string("kelmora/") + kDataFiles[i], good[i]);
    const GameFolder::Run loaded = game.run(kSampleCommands);
    ASSERT_TRUE(ranToTheEnd(loaded));
    // The good files must visibly change the tables first. If they did not, finding the baseline
    // rows after a broken file would prove nothing.
    ASSERT_NE(rowsOf(loaded.output, "stadium"), rowsOf(withoutPlugin.output, "stadium"));
    ASSERT_NE(rowsOf(loaded.output, "music"), rowsOf(withoutPlugin.output, "music"));
    // The sample exhibition file has one nation category and one league category, hence two rows.
    ASSERT_EQ(rowsOf(loaded.output, "category").size(), 2u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(hasLine(logLines(game), moduleLine(game, i, true)));

    // Case k of each list breaks the three files in the same way.
    std::vector<std::vector<BrokenDocument>> broken;
    // The result is indexed broken[file][case]. The loop below takes its count from the first file
    // only, so the lists must be equally long; each sample document is long enough to give all ten
    // cuts.
    for (const std::string& document : good) {
        broken.push_back(brokenDocuments(document));
        // The empty message accepts whatever error the parser gives, because the kind of error
        // depends on where the cut falls.
        for (const std::string& cut : truncations(document, 10))
            broken.back().push_back({"cut after " + std::to_string(cut.size()) + " bytes", cut, ""});
    }
    for (std::size_t k = 0; k < broken[0].size(); ++k) {
        SCOPED_TRACE(broken[0][k].name);
        // The parser is tried on its own first, so a failure here points at the parser or the test
        // data and not at the modules.
        for (int i = 0; i < 3; ++i) expectRejected(broken[i][k]);
        for (int i = 0; i < 3; ++i) game.writeFile(std::string("kelmora/") + kDataFiles[i], broken[i][k].text);
        // Without this, the file left by the preceding run would satisfy the comparison below even
        // if this run wrote nothing.
        game.removeFile("out1.bin");
        const GameFolder::Run run = game.run(kSampleCommands);
        ASSERT_TRUE(ranToTheEnd(run));
        EXPECT_EQ(rowsOf(run.output, "stadium"), rowsOf(withoutPlugin.output, "stadium"));
        EXPECT_EQ(rowsOf(run.output, "music"), rowsOf(withoutPlugin.output, "music"));
        // The category lists are the plug-in's from start-up on: without a file, empty.
        EXPECT_TRUE(rowsOf(run.output, "category").empty());
        EXPECT_TRUE(sameBytes(game.readFile("out1.bin"), sampleReplacement())) << "the archive module works on";
        const std::vector<std::string> log = logLines(game);
        EXPECT_TRUE(hasLine(log, moduleLine(game, 0, false)));
        EXPECT_TRUE(hasLine(log, moduleLine(game, 1, false)));
        // This module's message is the same whatever its load answered.
        EXPECT_TRUE(hasLine(log, moduleLine(game, 2, true)));
        EXPECT_TRUE(hasLine(log, "Module(LoadAfsHook) is enable"));
    }
}

// Adds whole elements until the size is reached, so the result stays well formed and may exceed
// totalBytes by less than one element, which the reserve allows for. The element must not be
// empty, or the loop would not end.
std::string repeated(const std::string& element, std::size_t totalBytes) {
    std::string text;
    text.reserve(totalBytes + element.size());
    while (text.size() < totalBytes) text += element;
    return text;
}

TEST(HostileDataFiles, FilesOfTenMegabytesAreReadWithinTheSelectorsBounds) {
    GameFolder game("hostile-big-data");
    writeSampleGame(game);
    game.writeFile("kelmora/kelmora.xml", allModules());
    constexpr std::size_t kTenMegabytes = 10u << 20;
    const std::string longText(1000, 't');
    // Each stadium breaks several limits at once: a name of 500 bytes against 102, three texts of
    // 1000 bytes, and far more elements than the 24 that are read.
    game.writeFile("kelmora/stadium.xml",
                   "<KELMORA><StadiumSelector>" +
                       repeated("<Stadium name=\"" + std::string(500, 'n') + "\" continent=\"" + longText +
                                    "\" nation=\"" + longText + "\" city=\"" + longText + "\" year=\"1\"/>\n",
                                kTenMegabytes) +
                       "</StadiumSelector></KELMORA>");
    // Names and artists of 300 bytes are kept uncut, so here it is the shared text store that runs
    // out, not a limit on one field.
    game.writeFile("kelmora/music.xml",
                   "<KELMORA><MusicSelector>" +
                       repeated("<Music name=\"" + std::string(300, 'm') + "\" artist=\"" + std::string(300, 'a') +
                                    "\" index=\"9\"/>\n",
                                kTenMegabytes) +
                       "</MusicSelector></KELMORA>");
    std::string teams;
    // 200 teams go past the 128 a category holds. They are numbered from 1, so the printed ids
    // show that the first 128 were kept, in order.
    for (int t = 0; t < 200; ++t) teams += "<team>" + std::to_string(t + 1) + "</team>";
    game.writeFile("kelmora/exhibition.xml",
                   "<KELMORA><ExhibitionCategorySelector><NationCategory>" +
                       repeated("<category text=\"" + std::string(200, 'x') + "\" icon=\"" + std::string(100, 'i') +
                                    "\">" + teams + "</category>\n",
                                kTenMegabytes) +
                       "</NationCategory></ExhibitionCategorySelector></KELMORA>");

    const GameFolder::Run run = game.run(kSampleCommands);
    ASSERT_TRUE(ranToTheEnd(run));
    const std::vector<std::string> log = logLines(game);
    // Leaving out the excess does not count as a failed load: all three modules must still report
    // their file as loaded.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(hasLine(log, moduleLine(game, i, true))) << kModules[i];

    // Stadiums: 24 read, names cut to the record's 102 bytes, texts while the store has room.
    const std::vector<std::string> stadiums = rowsOf(run.output, "stadium");
    ASSERT_EQ(stadiums.size(), 24u);
    for (const std::string& row : stadiums)
        EXPECT_NE(row.find("\t" + std::string(102, 'n') + "\t"), std::string::npos) << row;
    EXPECT_EQ(countLinesStartingWith(log, "StadiumSelector: name of stadium "), 24u);
    // Stadiums are numbered from 0 in the log, as in the rows.
    EXPECT_TRUE(hasLine(log, "StadiumSelector: name of stadium 0 is longer than 102 bytes, cut"));
    // 16384 bytes hold 16 texts of 1001 bytes: the 17th (stadium 5's nation) has no room.
    EXPECT_TRUE(hasLine(log, "StadiumSelector: no room left for the nation of stadium 5, kept as it was"));
    // Three texts for each of 24 stadiums make 72; 16 fit, so 56 lines remain. Stadiums 0 to 4 use
    // 15 places and the continent of stadium 5 the last.
    EXPECT_EQ(countLinesStartingWith(log, "StadiumSelector: no room left for the "), 24u * 3 - 16);

    // Music: 47 entries read; 16384 bytes hold 54 texts of 301 bytes.
    const std::vector<std::string> music = rowsOf(run.output, "music");
    ASSERT_EQ(music.size(), 47u);
    EXPECT_EQ(music[0], "music\t0\t9\t" + std::string(300, 'm') + "\t" + std::string(300, 'a'));
    // Entries 0 to 26 store 54 texts, 16254 bytes in all. The next 301 would pass 16384, so entry
    // 27 is the first refused, and 94 - 54 = 40 lines follow.
    EXPECT_TRUE(hasLine(log, "MusicSelector: no room left for the name of music 27, kept as it was"));
    EXPECT_EQ(countLinesStartingWith(log, "MusicSelector: no room left for the "), 47u * 2 - 54);

    // Categories: 64 rows of 128 teams, texts of 127 bytes, icons of 63.
    const std::vector<std::string> categories = rowsOf(run.output, "category");
    ASSERT_EQ(categories.size(), 64u);
    std::string ids;
    for (int t = 0; t < 128; ++t) ids += (t ? "," : "") + std::to_string(t + 1);
    // The last row is checked because it sits at the table's limit: it must be as complete as the
    // others.
    EXPECT_EQ(categories[63], "category\t63\t0\t128\t" + ids + "\t" + std::string(127, 'x') + "\t" +
                                  std::string(63, 'i'));
    EXPECT_TRUE(hasLine(log, "ExhibitionCategorySelector: more than 64 categories, the rest of NationCategory "
                             "are not read"));
    // The lines about cut texts and icons begin with "the text of" or "the icon of", so this
    // prefix leaves them out and counts one line for each row.
    EXPECT_EQ(countLinesStartingWith(log, "ExhibitionCategorySelector: category "), 64u);
    EXPECT_TRUE(hasLine(log, "ExhibitionCategorySelector: the text of category 0 is longer than 127 bytes, cut"));
    EXPECT_TRUE(hasLine(log, "ExhibitionCategorySelector: the icon of category 0 is longer than 63 bytes, cut"));

    EXPECT_TRUE(sameBytes(game.readFile("out1.bin"), sampleReplacement()));
}

} // namespace
