// kelmora-check on kelmora.xml: what start-up will do, and what of the file it passes over.
#include "kelmora_version.h"
#include "checker_game.h"

#include "patch/host.h"
#include "support/host_address_text.h"
#include "support/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <optional>

using namespace std::string_literals;

namespace {

// Binary mode keeps the line ends as they are on disk, so the checker sees the very bytes of the
// sample. A sample that cannot be opened gives an empty string, which then shows up as a failure
// in the test that uses it.
std::string sample(const std::string& name) {
    std::ifstream in(testpaths::sourceDir() + "/dist/kelmora/samples/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the checker tells a player whose kelmora folder holds no kelmora.xml.
const std::string missingWarning =
    "missing, so nothing is switched on and the game runs unchanged: double-click kelmora-check.bat (or run "
    "kelmora-check.exe --setup) to make it and the data files from kelmora\\samples with every module off, "
    "then set enable=\"1\" on the modules you want";

// The search goes on behind the text just put in, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty: it would be found at every position
// and the loop would never end. Without a match the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Every line of the listing is compared, in order, so a change to any wording, to the samples or
// to the order of modules shows up here first.
TEST(CheckerGoodFolder, ListsWhatEveryModuleWillDo) {
    CheckerGame game("check-good");
    for (const char* name : {"music.xml", "stadium.xml", "exhibition.xml"})
        game.write(std::string("kelmora/") + name, sample(name));
    game.write("kelmora/kelmora.xml",
               configuration("<Module name=\"AFSPatch\" enable=\"1\">\n"
                             "  <PatchFolder>patches</PatchFolder>\n"
                             "  <PatchFolder>" + game.folder().pathOf("extra") + "</PatchFolder>\n"
                             "</Module>\n" +
                             moduleEntry("MusicSelector", "music.xml") +
                             moduleEntry("StadiumSelector", "stadium.xml") +
                             "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"1.1\"/>\n" +
                             moduleEntry("ExhibitionCategorySelector", "exhibition.xml")));
    game.write("img/sample.afs", archiveBytes(16));
    // The lengths 500, 7 and 9 all differ, so the sizes in the listing identify the files.
    game.write("kelmora/patches/sample.afs/crowd_12.bin", std::string(500, 'c'));
    game.write("kelmora/patches/sample.afs/voice_3.adx", std::string(7, 'v'));
    // This overrides voice_3.adx of the first folder although the extension is spelled
    // differently: both names stand for entry 3, and the number alone decides. The summary
    // therefore counts 2 taken and 1 overridden.
    game.write("extra/sample.afs/voice_3.ADX", std::string(9, 'V'));

    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The ratio is shown as the single-precision number nearest to 1.1, written out in full. The
    // addresses near the end come from the same host constants the plug-in uses, so they need no
    // change here when those constants do.
    const Lines expected = {
        "kelmora-check " KELMORA_VERSION_TEXT,
        "game folder: GAME",
        "kelmora.xml: GAME\\kelmora\\kelmora.xml (loaded)",
        "paths and file names read in UTF-8: it declares no encoding and its bytes are UTF-8",
        "debug: Console off, Log on (GAME\\kelmora\\log.txt)",
        "modules, in start-up order:",
        "  MusicSelector: on (Module entry 2, line 9)",
        "    file: GAME\\kelmora\\music.xml (exists, loads)",
        "    Music elements read: 3 of 47",
        "    music 0: name \"Northern Lights\", artist \"The Harbour Band\", index 0",
        "    music 1: name \"Full Time\", artist \"Ana Costa & Friends\", index 1",
        "    music 2: name \"Stand Up\", artist \"Kelmora Choir\", index 2",
        "  StadiumSelector: on (Module entry 3, line 10)",
        "    file: GAME\\kelmora\\stadium.xml (exists, loads)",
        "    Stadium elements read: 3 of 24",
        "    stadium 0: name \"Kelmora Park\", continent \"Europe\", nation \"England\", city "
        "\"Northbridge\", audience 42500, year 1998, licensed 1, u2 0, u3 0, u4 0, sod 0",
        "    stadium 1: name \"Estadio del Puerto\", continent \"Europe\", nation \"Spain\", city "
        "\"Valmar\", audience 61000, year 1957, licensed 1, u2 0, u3 0, u4 0, sod 0",
        "    stadium 2: name \"Arena Sul\", continent \"South America\", nation \"Brazil\", city "
        "\"Porto Claro\", audience 78300, year 2004, licensed 1, u2 0, u3 0, u4 0, sod 0",
        "  AFSPatch: on (Module entry 1, line 5)",
        "    PatchFolder 1: \"patches\" -> GAME\\kelmora\\patches",
        "    PatchFolder 2: \"GAME\\extra\" -> GAME\\extra",
        "    archives in GAME\\img: 1",
        "      sample.afs: 16 entries, patch files: 2 taken, 1 overridden, 0 passed over",
        "        PatchFolder 1: GAME\\kelmora\\patches\\sample.afs",
        "          entry 3: voice_3.adx, 7 bytes (the archive's entry: 103 bytes)",
        "          entry 12: crowd_12.bin, 500 bytes (the archive's entry: 112 bytes)",
        "        PatchFolder 2: GAME\\extra\\sample.afs",
        "          entry 3: voice_3.ADX, 9 bytes (the archive's entry: 103 bytes)",
        "        entry 3: PatchFolder 2 wins (GAME\\extra\\sample.afs\\voice_3.ADX)",
        "        replaced: 2 of 16 entries",
        "  SpeedAdjust: on (Module entry 4, line 11)",
        "    ratio \"1.1\": takes effect as 1.10000002384185791015625",
        "    the game runs 1.1 times as fast",
        "  ExhibitionCategorySelector: on (Module entry 5, line 12)",
        "    file: GAME\\kelmora\\exhibition.xml (exists, loads)",
        "    categories: 2 nation, 2 league (4 of 64 rows)",
        "    category 0 (nation): text \"Northern Europe\", icon \"north\", 3 teams: 1, 2, 3",
        "    category 1 (nation): text \"Southern Europe\", icon \"south\", 2 teams: 4, 5",
        "    category 2 (league): text \"Classic Clubs\", icon \"classic\", 4 teams: 101, 102, 103, 104",
        "    category 3 (league): text \"All Stars\", icon \"stars\", 2 teams: 201, 202",
        "game executable: GAME\\standin.exe",
        "AFSPatch: the game's code is the build kelmora is made for",
        "ExhibitionCategorySelector: the game's code is the build kelmora is made for",
        "ExhibitionCategorySelector: at 4 of the places it changes, kelmora does not know the game's code in full; "
        "it looked there only for another program's changes, and found none",
        "ExhibitionCategorySelector: " + hostAddressText(HOST_NATION_LIST_SITE) + ", " +
            hostAddressText(HOST_LEAGUE_LIST_SITE) + ", " + hostAddressText(HOST_MODE_SITE) + " and " +
            hostAddressText(HOST_EXHIBITION_NOP_RANGE) +
            " compared only this far: no other program's jump or call there (kelmora does not know the "
            "game's code there in full)",
        "no problems: kelmora takes everything as written",
    };
    EXPECT_EQ(result.lines, expected);

    // Without the listing a folder in good order prints nothing at all, not even the closing line.
    const CheckResult quiet = game.problems();
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.lines, Lines{});
}

// The samples are checked twice: as shipped, with every module off, and again with all of them
// switched on, when the data files and folders are really looked at.
TEST(CheckerPackage, SampleFilesCheckCleanAsShippedAndSwitchedOn) {
    CheckerGame game("check-package");
    for (const char* name : {"kelmora.xml", "music.xml", "stadium.xml", "exhibition.xml"})
        game.write(std::string("kelmora/") + name, sample(name));
    // A PatchFolder that does not exist and a game folder without img are both problems once
    // AFSPatch is on, so both folders have to be in place for the second half.
    game.folder().makeFolder("kelmora/patches");
    game.write("img/sample.afs", archiveBytes(4));

    CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(linesStarting(result.lines, "  "),
              (Lines{"  MusicSelector: off (no entry has enable=\"1\")",
                     "  StadiumSelector: off (no entry has enable=\"1\")",
                     "  AFSPatch: off (no entry has enable=\"1\")",
                     "  SpeedAdjust: off (no entry has enable=\"1\")",
                     "  ExhibitionCategorySelector: off (no entry has enable=\"1\")"}));

    // Replacing all the enable="0" texts at once switches on the modules without touching anything
    // else in the sample, so the line numbers stay those of the shipped file.
    game.write("kelmora/kelmora.xml", replaced(sample("kelmora.xml"), "enable=\"0\"", "enable=\"1\""));
    result = game.problems();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.lines, Lines{});
    // The prefix picks StadiumSelector and SpeedAdjust as examples. Their line numbers, 38 and 42,
    // are those of the sample kelmora.xml and have to follow when lines are added to or removed
    // from it.
    EXPECT_EQ(linesStarting(game.listing().lines, "  S"),
              (Lines{"  StadiumSelector: on (Module entry 3, line 38)",
                     "  SpeedAdjust: on (Module entry 4, line 42)"}));
}

// For each text the reader's own message is kept, and its line and column are also put behind the
// file name where the message leads to a place in the text.
TEST(CheckerConfiguration, AFileThatDoesNotLoadShowsTheReadersErrorAndItsLineAndColumn) {
    const struct {
        // The UTF-16 texts need the s suffix: it keeps their zero bytes, where a plain literal
        // would end at the first one. The little-endian text is a mark of 2 bytes and 5 characters
        // of 2 bytes each, the 12 bytes its message speaks of.
        std::optional<std::string> text;  // none: no kelmora.xml at all
        const char* problem;
    } cases[] = {
        {"", "problem: GAME\\kelmora\\kelmora.xml: not loaded, so everything is off: "
             "0 bytes, Empty document"},
        {"<KELMORA>\n  <Configuration>\n    <Debug><Console>1</Debug>\n</KELMORA>\n",
         "problem: GAME\\kelmora\\kelmora.xml:3:23: not loaded, so everything is off: 69 bytes, "
         "End tag 'Debug' at offset 50 (line 3, column 23) does not match start tag 'Console' at "
         "offset 39 (line 3, column 12)"},
        {"<KELMORA>\n<Configuration>\n",
         "problem: GAME\\kelmora\\kelmora.xml:2:1: not loaded, so everything is off: 26 bytes, "
         "Element 'Configuration' at offset 10 (line 2, column 1) not ended"},
        {"\xFF\xFE<\0K\0E\0L\0>\0"s,
         "problem: GAME\\kelmora\\kelmora.xml: not loaded, so everything is off: it is saved as UTF-16 "
         "(little-endian), but kelmora reads a file as single bytes up to the first zero byte: save it as ANSI "
         "or UTF-8 (the reader says: 12 bytes, tag at offset 2 (line 1, column 3) unterminated)"},
        {"\xFE\xFF\0<\0K\0E\0L\0>"s,
         "problem: GAME\\kelmora\\kelmora.xml: not loaded, so everything is off: it is saved as UTF-16 "
         "(big-endian), but kelmora reads a file as single bytes up to the first zero byte: save it as ANSI "
         "or UTF-8 (the reader says: 12 bytes, Root element not found)"},
        {"<KELMORA/>\n<KELMORA/>\n",
         "problem: GAME\\kelmora\\kelmora.xml:2:1: not loaded, so everything is off: 22 bytes, "
         "Element 'KELMORA' at offset 11 (line 2, column 1) is sibling to root"},
    };
    for (const auto& c : cases) {
        CheckerGame game("check-broken");
        if (c.text) game.write("kelmora/kelmora.xml", *c.text);
        const std::string label = c.text ? *c.text : "(none)";
        const CheckResult result = game.problems();
        EXPECT_EQ(result.exitCode, 1) << label;
        // The whole output is this one line: a file that does not load gives no further problems
        // about modules or folders.
        EXPECT_EQ(result.lines, Lines{c.problem}) << label;
    }

    // Everything is off, as in the game.
    CheckerGame game("check-broken-modules");
    // The stray "<" at the end spoils a file whose MusicSelector entry is otherwise well formed
    // and enabled, so the "off" below can only come from the failed load.
    game.write("kelmora/kelmora.xml", configuration(moduleEntry("MusicSelector", "music.xml") + "<"));
    const CheckResult result = game.listing();
    EXPECT_EQ(linesStarting(result.lines, "  M"), Lines{"  MusicSelector: off"});
    // The configuration text asks for the log, but nothing of a file that does not load is used,
    // the Debug options included.
    EXPECT_EQ(linesStarting(result.lines, "debug:"), Lines{"debug: Console off, Log off"});
}

// One file holds a mistake on nearly every line, and the expected problems name each by line and
// column. The literals below are split at the line ends, so the n-th literal is line n of
// kelmora.xml.
TEST(CheckerConfiguration, NamesWhatItPassesOver) {
    CheckerGame game("check-config-ignored");
    // There is a music.xml but no other.xml, so the line "exists, loads" at the end proves which
    // entry's file was used.
    game.write("kelmora/music.xml", sample("music.xml"));
    game.write("kelmora/kelmora.xml",
               "<KELMORA>\n"
               "<Configuration>\n"
               "<Debug Console=\"1\"><Console> 1</Console><Log>yes</Log><log>1</log></Debug>\n"
               "<Debug><Console>1</Console></Debug>\n"
               "<Modules>\n"
               "<Module name=\"musicselector\" enable=\"1\"/>\n"
               "<Module name=\"MusicSelector\" enable=1 file=\"music.xml\"/>\n"
               "<Module name=\"MusicSelector\" enable=\"true\" Enable=\"1\"/>\n"
               "<Module name=\"MusicSelector\" enable=\"1\" file=\"other.xml\" ratio=\"2\"><PatchFolder>p</PatchFolder></Module>\n"
               "<Module enable=\"1\"/>\n"
               "<module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2\"/>\n"
               "</Modules>\n"
               "<Modules><Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2\"/></Modules>\n"
               "</Configuration>\n"
               "</KELMORA>\n");
    const CheckResult result = game.problems();
    EXPECT_EQ(result.exitCode, 1);
    const std::string at = "problem: GAME\\kelmora\\kelmora.xml:";
    EXPECT_EQ(result.lines,
              (Lines{
                  at + "3:8: Debug: attribute Console is not read by kelmora, ignored",
                  at + "4:1: element Debug is not read: only the first Debug in Configuration is read",
                  at + "13:1: element Modules is not read: only the first Modules in Configuration is read",
                  at + "3:55: element log in Debug is not read by kelmora, skipped (names are case-sensitive: Log)",
                  at + "3:20: Console text \" 1\" is not exactly 1: the option is off",
                  at + "3:41: Log text \"yes\" is not exactly 1: the option is off",
                  at + "11:1: element module in Modules is not read by kelmora, skipped (names are case-sensitive: Module)",
                  at + "6:9: Module entry 1: name \"musicselector\" names no module, the entry is not read (names are case-sensitive: MusicSelector)",
                  at + "7:30: Module entry 2 (MusicSelector): enable=1 has no quotes, so it reads as empty and is ignored: write enable=\"1\"",
                  at + "8:44: Module entry 3 (MusicSelector): attribute Enable is not read by kelmora, ignored (names are case-sensitive: enable)",
                  at + "8:30: Module entry 3 (MusicSelector): enable \"true\" is not exactly 1: this entry does not switch the module on",
                  at + "9:41: Module entry 4 (MusicSelector): file \"other.xml\" is not read: the first MusicSelector entry (Module entry 2, line 7) gives it",
                  at + "9:58: Module entry 4 (MusicSelector): ratio means nothing to MusicSelector, ignored",
                  at + "9:68: element PatchFolder is not read: PatchFolder is read for AFSPatch only",
                  at + "10:1: Module entry 5 has no name: it is not read",
              }));
    // Enabled by the fourth entry, loaded from the second entry's file.
    EXPECT_EQ(linesStarting(game.listing().lines, "  MusicSelector"),
              Lines{"  MusicSelector: on (enabled by Module entry 4, line 9; settings from Module entry 2, line 7)"});
    EXPECT_EQ(linesStarting(game.listing().lines, "    file:"),
              Lines{"    file: GAME\\kelmora\\music.xml (exists, loads)"});
}

// The text of the ratio passes through two steps that can change it: reading the number, which
// stops at the first character that does not fit, and rounding to single precision. The rows cover
// both, and the values that leave the clock alone.
TEST(CheckerConfiguration, RatioTakesEffectAsItsSinglePrecisionValue) {
    const struct {
        const char* attribute;  // the whole ratio attribute, or "" for none
        // The value is written out with all the digits of the single-precision number, so 0.9
        // shows as 0.89999997615814208984375. Near 1 such numbers lie about 0.0000001 apart, which
        // is why 1.00000001 becomes exactly 1.
        const char* shown;
        const char* problem;    // nullptr: none
        // The defaults let a row stop after problem, as the rows do in which the clock runs
        // unchanged. For a ratio below 1 the pace is its inverse: 1 / 0.9 gives "1.111 times
        // slower".
        const char* pace = nullptr;     // the game's speed line; nullptr: none
        const char* warning = nullptr;  // nullptr: none
    } cases[] = {
        {"ratio=\"1.25\"", "ratio \"1.25\": takes effect as 1.25", nullptr, "the game runs 1.25 times as fast"},
        {"ratio=\"0.9\"", "ratio \"0.9\": takes effect as 0.89999997615814208984375", nullptr,
         "the game runs 1.111 times slower"},
        {"ratio=\"4\"", "ratio \"4\": takes effect as 4", nullptr, "the game runs 4 times as fast"},
        {"ratio=\"0.25\"", "ratio \"0.25\": takes effect as 0.25", nullptr, "the game runs 4 times slower"},
        {"ratio=\"0.1\"", "ratio \"0.1\": takes effect as 0.100000001490116119384765625", nullptr,
         "the game runs 10 times slower",
         "ratio \"0.1\" makes the game run 10 times slower: far from 1, the game will hardly be playable"},
        {"ratio=\"50\"", "ratio \"50\": takes effect as 50", nullptr, "the game runs 50 times as fast",
         "ratio \"50\" makes the game run 50 times as fast: far from 1, the game will hardly be playable"},
        // Wine's counter counts 10,000,000 a second: 2^63 / (10^9 * 10^7) seconds is 15 minutes.
        {"ratio=\"1e9\"", "ratio \"1e9\": takes effect as 1000000000",
         "ratio \"1e9\": once the computer has been running for 15 minutes (its counter counts 10000000 a "
         "second), every reading the game takes is the largest value and the game's clock stands still",
         "the game runs 1e+09 times as fast",
         "ratio \"1e9\" makes the game run 1e+09 times as fast: far from 1, the game will hardly be playable"},
        {"ratio=\"1e0\"", "ratio \"1e0\": reads as 1, so nothing is planted and nothing is logged", nullptr},
        {"ratio=\"1.00000001\"", "ratio \"1.00000001\": takes effect as 1",
         "ratio \"1.00000001\" is exactly 1 in single precision: it changes nothing"},
        {"ratio=\"0.0001\"", "ratio \"0.0001\": takes effect as 1",
         "ratio \"0.0001\" takes effect as 1: a ratio of 0.0001 or less leaves the clock unchanged"},
        {"ratio=\"1e40\"", "ratio \"1e40\": takes effect as 1",
         "ratio \"1e40\" takes effect as 1: it is beyond the largest single-precision number, which is no "
         "usable ratio, and leaves the clock unchanged"},
        {"ratio=\"-2\"", "ratio \"-2\": takes effect as 1",
         "ratio \"-2\" takes effect as 1: a ratio of 0.0001 or less leaves the clock unchanged"},
        {"ratio=\"1,25\"", "ratio \"1,25\": reads as 1, so nothing is planted and nothing is logged",
         "ratio \"1,25\" reads as 1 (the number ends at \",\"): the decimal sign is a point, write "
         "ratio=\"1.25\""},
        {"ratio=\"2x\"", "ratio \"2x\": takes effect as 2", "ratio \"2x\" reads as 2 (the number ends at \"x\")",
         "the game runs 2 times as fast"},
        {"ratio=\"fast\"", "ratio \"fast\": takes effect as 1",
         "ratio \"fast\" is not a number: it reads as 0, which leaves the clock unchanged"},
        {"", "ratio \"\": takes effect as 1",
         "SpeedAdjust has no ratio: it reads as 0, which leaves the clock unchanged"},
    };
    for (const auto& c : cases) {
        CheckerGame game("check-ratio");
        game.write("kelmora/kelmora.xml",
                   configuration(std::string("<Module name=\"SpeedAdjust\" enable=\"1\" ") + c.attribute + "/>\n"));
        const CheckResult result = game.listing();
        EXPECT_EQ(linesStarting(result.lines, "    ratio"), Lines{std::string("    ") + c.shown}) << c.attribute;
        // The blanks and attributes before ratio take 38 characters: 8 for "<Module ", 18 for the
        // name, 1 blank, 10 for enable, 1 blank. So ratio stands in column 39. Where there is no
        // ratio, the problem points at the element itself, in column 1.
        const std::string column = c.attribute[0] ? "39" : "1";
        const Lines problems = c.problem ? Lines{"problem: GAME\\kelmora\\kelmora.xml:5:" + column + ": " + c.problem}
                                         : Lines{};
        EXPECT_EQ(linesStarting(result.lines, "problem:"), problems) << c.attribute;
        // A row without a pace must give no such line at all, so a ratio that takes effect as 1 is
        // never described as faster or slower.
        EXPECT_EQ(linesStarting(result.lines, "    the game runs"),
                  c.pace ? Lines{std::string("    ") + c.pace} : Lines{}) << c.attribute;
        // The column can be fixed here because the rows with a warning all have a ratio attribute.
        EXPECT_EQ(linesStarting(result.lines, "warning:"),
                  c.warning ? Lines{"warning: GAME\\kelmora\\kelmora.xml:5:39: " + std::string(c.warning)} : Lines{})
            << c.attribute;
        // Only problems raise the exit code: 0.1 and 50 give a warning and still end with 0, while
        // 1e9 has both a warning and a problem and ends with 1.
        EXPECT_EQ(result.exitCode, c.problem ? 1 : 0) << c.attribute;
    }
}

TEST(CheckerConfiguration, PatchFoldersThatNameNoFolderAreProblems) {
    CheckerGame game("check-patch-folders");
    game.write("kelmora/kelmora.xml",
               configuration("<Module name=\"AFSPatch\" enable=\"1\">\n"
                             "<PatchFolder>\npatches</PatchFolder>\n"
                             "<PatchFolder>missing</PatchFolder>\n"
                             "<PatchFolder>kelmora.xml</PatchFolder>\n"
                             "<PatchFolder>patches</PatchFolder>\n"
                             "</Module>\n"));
    // This makes the fourth folder the one that is in order. It is listed but gives no problem,
    // although its name differs from the first only by the line break.
    game.folder().makeFolder("kelmora/patches");
    // An empty img is enough to keep the problem about a missing img out of the first comparison.
    game.folder().makeFolder("img");
    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStarting(result.lines, "    PatchFolder"),
              (Lines{"    PatchFolder 1: \"{LF}patches\" -> GAME\\kelmora\\{LF}patches",
                     "    PatchFolder 2: \"missing\" -> GAME\\kelmora\\missing",
                     "    PatchFolder 3: \"kelmora.xml\" -> GAME\\kelmora\\kelmora.xml",
                     "    PatchFolder 4: \"patches\" -> GAME\\kelmora\\patches"}));
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              (Lines{"problem: GAME\\kelmora\\kelmora.xml:6:1: PatchFolder 1: GAME\\kelmora\\{LF}patches "
                     "does not exist (the text begins or ends with white space, a line break perhaps, "
                     "which is part of the name)",
                     "problem: GAME\\kelmora\\kelmora.xml:8:1: PatchFolder 2: GAME\\kelmora\\missing does not exist",
                     "problem: GAME\\kelmora\\kelmora.xml:9:1: PatchFolder 3: GAME\\kelmora\\kelmora.xml is a "
                     "file, not a folder"}));

    // With AFSPatch on, a game folder without img has no archive to patch.
    game.folder().removeFile("img");
    // The three problems about the folders are still reported, so only the lines about img are
    // picked out.
    EXPECT_EQ(linesStarting(game.problems().lines, "problem: GAME\\img"),
              Lines{"problem: GAME\\img: no img folder in the game folder: no archive of the game is found"});
}

// A blank at the end of a PatchFolder text: Windows drops it at the end of a path, so the
// folder itself is found, but not inside one, so the game finds no archive folder in it.
TEST(CheckerConfiguration, APatchFolderThatEndsInABlankIsAProblemAsTheGameUsesNoneOfIt) {
    // The rows have one blank, two blanks, and a full path with a blank, since a relative name is
    // joined to the kelmora folder first and a full path is not.
    const struct {
        std::string text;     // written in kelmora.xml; GAME for the game folder
        std::string resolved; // as the checker resolves it
    } cases[] = {
        {"patches ", "GAME\\kelmora\\patches "},
        {"patches  ", "GAME\\kelmora\\patches  "},
        {"GAME\\kelmora\\patches ", "GAME\\kelmora\\patches "},
    };
    for (const auto& c : cases) {
        CheckerGame game("check-blank-end");
        // The real path is known only at run time, so it goes into kelmora.xml here. The expected
        // lines below keep GAME, as the lines of a CheckResult show the folder under that name.
        const std::string written = replaced(c.text, "GAME", game.folder().path());
        game.write("kelmora/kelmora.xml", configuration("<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>" +
                                                        written + "</PatchFolder></Module>\n"));
        game.write("img/sample.afs", archiveBytes(4));
        // The file lies in "patches" without the blank and would replace entry 1 if the blank were
        // dropped everywhere. Its 5 bytes differ from the 101 of the archive's entry, so the read
        // at the end tells the two apart.
        game.write("kelmora/patches/sample.afs/crowd_1.bin", "loose");

        const CheckResult result = game.check();
        EXPECT_EQ(result.exitCode, 1) << c.text;
        EXPECT_EQ(linesStarting(result.lines, "problem:"),
                  Lines{"problem: GAME\\kelmora\\kelmora.xml:5:36: PatchFolder 1: \"" + c.text +
                        "\" ends in a blank, which is part of the name: Windows drops it only at the end of a "
                        "path, so the game looks for each archive's folder inside \"" + c.resolved +
                        "\" and finds none; no file of this folder is used: remove the blank"})
            << c.text;
        // The checker must not count the file as taken either, or its listing would promise a
        // replacement the game does not make.
        EXPECT_EQ(linesStarting(result.lines, "      sample.afs"),
                  Lines{"      sample.afs: 4 entries, no folder of it in the patch folders"});

        // The game reads the archive's own entry.
        const GameFolder::Run run = game.folder().run("load-archive 3 img\\sample.afs read 3 1 out.bin");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // Entry 1 of the archive is 101 times the letter b; "loose" here would mean that the patch
        // file had been used.
        EXPECT_EQ(game.folder().readFile("out.bin"), std::string(101, 'b')) << c.text;
    }
}

// The same program is run from a folder of its own, first with the game folder as an argument and
// then without one, to show which folder it takes in each case.
TEST(CheckerCommandLine, AGivenGameFolderIsCheckedWhereverTheCheckerLies) {
    CheckerGame game("check-argument");
    game.write("kelmora/kelmora.xml", configuration("<Module name=\"AFSPatch\" enable=\"1\">"
                                                    "<PatchFolder>patches</PatchFolder></Module>\n"));
    // Two entries are enough to make crowd_1.bin valid, as the numbers start at 0.
    game.write("img/sample.afs", archiveBytes(2));
    game.write("kelmora/patches/sample.afs/crowd_1.bin", "12345");
    // A copy in a folder of its own, which holds no kelmora folder.
    game.write("tools/kelmora-check.exe", game.folder().readFile("kelmora-check.exe"));

    // A trailing backslash is dropped.
    const GameFolder::Run run =
        game.folder().runProgram("tools\\kelmora-check.exe", "--list " + game.folder().path() + "\\");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // This is the program's raw output, with the real path and \r\n at the line ends, where a
    // CheckResult has GAME and single lines. The line end right behind the path is what shows that
    // the trailing backslash is gone.
    EXPECT_NE(run.output.find("game folder: " + game.folder().path() + "\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("entry 1: crowd_1.bin, 5 bytes (the archive's entry: 101 bytes)"),
              std::string::npos) << run.output;

    // Without an argument it checks its own folder, which has no kelmora.xml and no game.
    const GameFolder::Run own = game.folder().runProgram("tools\\kelmora-check.exe", "--quiet");
    // The 1 comes from the folder that holds no game. The kelmora.xml that is not there is just a
    // warning and would leave the code at 0.
    EXPECT_EQ(own.exitCode, 1);
    // The whole output is compared, so this also fixes the order: the warning first, then the
    // problem, then the closing line with the number of both.
    EXPECT_EQ(own.output, "warning: " + game.folder().pathOf("tools\\kelmora\\kelmora.xml") + ": " + missingWarning +
                              "\r\nproblem: " + game.folder().pathOf("tools") +
                              ": this folder holds no game: no program in it but kelmora's own, and the game reads "
                              "only the kelmora folder beside its own executable: unpack kelmora into the game's "
                              "folder (the one that holds pes2010.exe)\r\n1 problem: kelmora will ignore or fail on "
                              "what they name (1 warning: taken as written, but see what they say)\r\n");

    const CheckResult wrong = game.check("--verbose");
    // Exit code 2 is kept for a command line that cannot be used, so a script can tell it from 1,
    // which means that problems were found.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.errors.find("unexpected argument '--verbose'"), std::string::npos) << wrong.errors;
    // Two folders are refused in the same way as an unknown option.
    EXPECT_EQ(game.check("one two").exitCode, 2);
}

// For each state of log.txt the checker speaks first and the game then runs in the same folder, so
// the test compares what was foretold with what happens.
TEST(CheckerConfiguration, ALogThatCannotBeCreatedIsOffAsInTheGame) {
    const std::string log = "GAME\\kelmora\\log.txt";
    const struct {
        // This is more than a label: the code below compares it with "no log.txt yet" to decide
        // whether an earlier log is written and what must be left behind. A changed wording has to
        // be changed there too.
        const char* what;
        bool folder;       // a folder named log.txt
        DWORD heldSharing; // log.txt held open by another program with this sharing; ~0: not held
        const char* error; // nullptr: it can be created
    } cases[] = {
        {"no log.txt yet", false, ~0u, nullptr},
        {"log.txt of an earlier start", false, ~0u, nullptr},
        {"held open, others may read and write", false, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr},
        {"a folder named log.txt", true, ~0u, "error 5, Access denied"},
        {"held open, others may read", false, FILE_SHARE_READ, "error 32, Sharing violation"},
    };
    for (const auto& c : cases) {
        CheckerGame game("check-log");
        // The configuration text has the log switched on, which every row relies on.
        game.write("kelmora/kelmora.xml", configuration(""));
        const std::string earlier = "earlier start\r\n";
        if (c.folder) game.folder().makeFolder("kelmora/log.txt");
        else if (std::string(c.what) != "no log.txt yet") game.write("kelmora/log.txt", earlier);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.heldSharing != ~0u) {
            // The sharing given here limits what others may do while the handle is open. With
            // FILE_SHARE_READ alone, opening the file for writing fails with error 32; with
            // FILE_SHARE_WRITE added, a second writer is let in.
            held = CreateFileA(game.folder().pathOf("kelmora/log.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                               c.heldSharing, nullptr, OPEN_EXISTING, 0, nullptr);
            // Without the handle the row would test an unlocked file and prove nothing, so the
            // test stops here.
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
        }

        const CheckResult result = game.listing();
        EXPECT_EQ(linesStarting(result.lines, "debug:"),
                  Lines{"debug: Console off, Log " + (c.error ? "off (" + log + " cannot be created)"
                                                              : "on (" + log + ")")})
            << c.what;
        // The full line is expected or none: a log that is merely held in a way that still allows
        // writing must not raise a problem.
        const Lines problems =
            c.error ? Lines{"problem: " + log + ": Log is on, but the log file cannot be created (" + c.error +
                            "): nothing is logged, and only the console says \"Log is off: " + log +
                            " cannot be created\""}
                    : Lines{};
        EXPECT_EQ(linesStarting(result.lines, "problem:"), problems) << c.what;
        EXPECT_EQ(result.exitCode, c.error ? 1 : 0) << c.what;
        // The checker leaves the folder as it found it.
        if (std::string(c.what) == "no log.txt yet") {
            // To find out whether the log can be created the checker may have to try it, and this
            // makes sure that no file stays behind from that.
            EXPECT_FALSE(game.folder().exists("kelmora/log.txt"));
        } else if (!c.folder) {
            // The earlier text must be untouched: a trial that emptied the file would destroy the
            // player's last log.
            EXPECT_EQ(game.folder().readFile("kelmora/log.txt"), earlier) << c.what;
        }

        // The game in the same folder: a log exactly where the checker says there is one.
        const GameFolder::Run run = game.folder().run("");
        EXPECT_EQ(run.exitCode, 0) << c.what;
        // The handle stays open until the game has ended, so that the checker and the game both
        // meet the same lock.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        // In the row with a folder named log.txt there is no file to read.
        if (!c.folder) {
            const std::string written = game.folder().readFile("kelmora/log.txt");
            // A log the game has written begins with "kelmora ", while one it could not open still
            // begins with "earlier start". The comparison demands the first exactly in the rows
            // without an error.
            EXPECT_EQ(written.rfind("kelmora ", 0) == 0, c.error == nullptr) << c.what << ": " << written;
        }
    }
}

// With Log off, or a kelmora.xml that does not load, the game removes the log of an earlier
// start, or empties it; the checker says which, and the game in the same folder does it.
TEST(CheckerConfiguration, ALogOfAnEarlierStartIsNamedWhenTheGameWillNotLog) {
    const std::string log = "GAME\\kelmora\\log.txt";
    // The text replaced must match what configuration writes, letter for letter; otherwise
    // replaced returns the text unchanged and the rows would run with the log on.
    const std::string logOff = replaced(configuration(""), "<Log>1</Log>", "<Log>0</Log>");
    const struct {
        const char* what;
        std::string xml;
        bool earlier;       // a log.txt of an earlier start is there
        DWORD heldSharing;  // held open by another program with this sharing; ~0: not held
        bool readOnly;
        const char* error;  // nullptr: it is removed or emptied
        // An empty string is not the same as nullptr: the file is still there but has no bytes, as
        // after the game could open it but not remove it.
        const char* after;  // what the game leaves: nullptr for no file
        const char* fate;   // what the debug line says the game does with it
    } cases[] = {
        {"Log off, no log.txt", logOff, false, ~0u, false, nullptr, nullptr, ""},
        {"Log off", logOff, true, ~0u, false, nullptr, nullptr, ": the game removes it"},
        {"kelmora.xml not loaded", "<KELMORA>", true, ~0u, false, nullptr, nullptr, ": the game removes it"},
        {"held, others may read and write", logOff, true, FILE_SHARE_READ | FILE_SHARE_WRITE, false, nullptr, "",
         ": the game empties it"},
        // The problem line says what happens: the debug line promises nothing.
        {"held, others may read", logOff, true, FILE_SHARE_READ, false, "error 32, Sharing violation",
         "earlier start\r\n", ""},
        {"read-only", logOff, true, ~0u, true, "error 5, Access denied", "earlier start\r\n", ""},
    };
    for (const auto& c : cases) {
        CheckerGame game("check-earlier-log");
        game.write("kelmora/kelmora.xml", c.xml);
        const std::string path = game.folder().pathOf("kelmora/log.txt");
        if (c.earlier) game.write("kelmora/log.txt", "earlier start\r\n");
        // Windows neither deletes a read-only file nor opens it for writing, so both ways of
        // getting rid of the old log fail with error 5.
        if (c.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.heldSharing != ~0u) {
            // The sharing never includes FILE_SHARE_DELETE, so the file cannot be removed while it
            // is held. With FILE_SHARE_WRITE it can still be opened for writing and emptied;
            // without it that fails too, with error 32, and the old text stays.
            held = CreateFileA(path.c_str(), GENERIC_READ, c.heldSharing, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
        }

        const CheckResult result = game.listing();
        EXPECT_EQ(linesStarting(result.lines, "debug:"),
                  Lines{"debug: Console off, Log off" +
                        (c.earlier ? " (" + log + " is of an earlier start" + c.fate + ")" : std::string())})
            << c.what;
        // The prefix holds the path of the log, which leaves out the problem that the row with the
        // broken kelmora.xml gives about that file.
        const Lines problems = linesStarting(result.lines, "problem: " + log);
        EXPECT_EQ(problems, c.error ? Lines{"problem: " + log +
                                           ": is of an earlier start, and the game can neither remove nor empty it (" +
                                           c.error + "): it stays, and does not describe the next start"}
                                    : Lines{})
            << c.what;
        // The checker only foretells the removal. The file must still be there for the game to
        // remove in the run that follows.
        EXPECT_EQ(game.folder().exists("kelmora/log.txt"), c.earlier) << "the checker changes nothing: " << c.what;

        const GameFolder::Run run = game.folder().run("");
        EXPECT_EQ(run.exitCode, 0) << c.what;
        // Closed only after the game's run, so the lock was in force for it, and before the file
        // is looked at.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        // The attribute is taken off again because a read-only file would also withstand being
        // deleted along with the folder.
        if (c.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(game.folder().exists("kelmora/log.txt"), c.after != nullptr) << c.what;
        if (c.after) {
            // This tells an emptied log from an untouched one: "" in the first case, "earlier
            // start" with its line end in the second.
            EXPECT_EQ(game.folder().readFile("kelmora/log.txt"), c.after) << c.what;
        }
    }
}

// The plug-in and the checker work with ANSI paths. A folder name outside the code page can be
// reached that way only through its short 8.3 form, so the checker has to use that form and name
// both.
TEST(CheckerCommandLine, AGameFolderWhoseNameTheCodePageLacksIsReadByItsShortForm) {
    CheckerGame game("check-wide-folder");
    // The second argument is the content of the patch file, whose 5 bytes appear in the entry line
    // below.
    const std::wstring gameFolder = makeWideGameFolder(game, "12345");
    ASSERT_FALSE(gameFolder.empty());
    const std::wstring checker = gameFolder + L"\\kelmora-check.exe";
    const std::string shortForm = shortAnsiPath(gameFolder);
    // The test depends on the drive giving the folder a short name, which Windows can be set not
    // to do; it stops here instead of failing later on a text with an empty path.
    ASSERT_FALSE(shortForm.empty());
    const std::string expected = "game folder: " + shortForm + " (the short form of " + longAnsiPath(gameFolder) +
                                 ", whose name the ANSI code page cannot hold: the plug-in uses it too)\r\n";

    // Its own folder, and the folder given as an argument.
    for (const std::wstring& commandLine :
         {L"\"" + checker + L"\" --list",
          L"\"" + wideOf(game.folder().pathOf("kelmora-check.exe")) + L"\" --list \"" + gameFolder + L"\""}) {
        // The command line has to be passed as wide text, since an ANSI one could not hold the
        // folder's name. The quotes keep a path with blanks together as one argument.
        const GameFolder::Run run = game.folder().runWide(commandLine);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("entry 1: crowd_1.bin, 5 bytes (the archive's entry: 101 bytes)"), std::string::npos)
            << run.output;
        // Beyond the right heading and the patch file found, nothing may be reported: a path that
        // was converted with lost characters would lead to a folder that does not exist and so to
        // problem lines.
        EXPECT_EQ(run.output.find("problem:"), std::string::npos) << run.output;
    }
}
