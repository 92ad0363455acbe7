// kelmora-check sums up first: per module its verdict, per archive the patch files taken,
// overridden and passed over, then the problems and warnings and the verdict; the listing
// file by file only with --list; --quiet gives the problems, the warnings and the verdict.
// And a first install: --setup makes the configuration from the package's samples.
#include "checker_game.h"

#include "support/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string sample(const std::string& name) {
    std::ifstream in(testpaths::sourceDir() + "/dist/kelmora/samples/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isFinding(const std::string& line) { return line.rfind("problem: ", 0) == 0 || line.rfind("warning: ", 0) == 0; }

// The index of the first line that is a problem or a warning; lines.size() when none is.
std::size_t firstFinding(const Lines& lines) {
    return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(), isFinding) - lines.begin());
}

// A folder with a music file, one archive and a patch folder holding one file taken, one
// overridden within the folder, one empty (a warning, and not counted as taken: the game
// reads the archive's entry) and one beyond the archive's entries (a problem).
void writeMixedFolder(const CheckerGame& game) {
    game.write("kelmora/music.xml", sample("music.xml"));
    game.write("kelmora/kelmora.xml", configuration("<Module name=\"AFSPatch\" enable=\"1\">"
                                                    "<PatchFolder>patches</PatchFolder></Module>\n" +
                                                    moduleEntry("MusicSelector", "music.xml")));
    game.write("img/sample.afs", archiveBytes(16));
    game.write("kelmora/patches/sample.afs/crowd_12.bin", std::string(500, 'c'));
    game.write("kelmora/patches/sample.afs/chant_12.bin", std::string(400, 'c'));
    game.write("kelmora/patches/sample.afs/voice_3.adx", "");
    game.write("kelmora/patches/sample.afs/crowd_99.bin", "out of range");
}

} // namespace

TEST(CheckerSummary, ComesFirstWithTheProblemsAfterItAndTheListingOnlyWithList) {
    CheckerGame game("check-summary");
    writeMixedFolder(game);

    const CheckResult summary = game.check();
    EXPECT_EQ(summary.exitCode, 1) << summary.errors;
    const Lines& lines = summary.lines;
    ASSERT_GE(lines.size(), 4u);
    const std::size_t findings = firstFinding(lines);
    ASSERT_LT(findings, lines.size()) << ::testing::PrintToString(lines);
    const Lines head(lines.begin(), lines.begin() + findings);
    EXPECT_EQ(linesStarting(head, "  "),
              (Lines{"  MusicSelector: on (Module entry 2, line 6)",
                     "    file: GAME\\kelmora\\music.xml (exists, loads)",
                     "    Music elements read: 3 of 47",
                     "  StadiumSelector: off",
                     "  AFSPatch: on (Module entry 1, line 5)",
                     "    PatchFolder 1: \"patches\" -> GAME\\kelmora\\patches",
                     "    archives in GAME\\img: 1",
                     "      sample.afs: 16 entries, patch files: 1 taken, 1 overridden, 1 passed over, 1 empty (the game "
                     "reads the archive's entry for it)",
                     "  SpeedAdjust: off",
                     "  ExhibitionCategorySelector: off"}));
    // After the summary only findings, then the verdict and the pointer to the listing.
    const Lines tail(lines.begin() + findings, lines.end() - 2);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), isFinding)) << ::testing::PrintToString(lines);
    EXPECT_EQ(linesStarting(tail, "warning: "),
              Lines{"warning: GAME\\kelmora\\patches\\sample.afs\\voice_3.adx: entry 3: the file is empty: the game "
                      "reads the archive's entry (103 bytes) until the file has bytes"});
    EXPECT_EQ(linesStarting(tail, "problem: GAME\\kelmora\\patches\\sample.afs\\crowd_99.bin:").size(), 1u);
    EXPECT_EQ(lines[lines.size() - 2],
              std::to_string(summary.exitCode == 1 ? tail.size() - 1 : 0) +
                  " problem" + (tail.size() - 1 == 1 ? "" : "s") +
                  ": kelmora will ignore or fail on what they name (1 warning: taken as written, but see what they say)");
    EXPECT_EQ(lines.back().rfind("(", 0), 0u);
    EXPECT_NE(lines.back().find("more with --list"), std::string::npos) << lines.back();

    // The listing holds every line of the summary and the findings where they arose, and
    // the file-by-file lines besides.
    const CheckResult listing = game.listing();
    EXPECT_EQ(listing.exitCode, 1);
    EXPECT_EQ(listing.lines.back(), lines[lines.size() - 2]);
    for (const std::string& line : Lines(lines.begin(), lines.end() - 1))
        EXPECT_NE(std::find(listing.lines.begin(), listing.lines.end(), line), listing.lines.end()) << line;
    EXPECT_EQ(linesStarting(listing.lines, "          entry "),
              (Lines{"          entry 3: voice_3.adx, 0 bytes (the archive's entry: 103 bytes)",
                     "          entry 12: crowd_12.bin, 500 bytes (the archive's entry: 112 bytes)"}));
    EXPECT_EQ(linesStarting(listing.lines, "    music ").size(), 3u);
    EXPECT_EQ(linesStarting(lines, "    music "), Lines{});

    // --quiet: the findings and the verdict, nothing else.
    const CheckResult quiet = game.problems();
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.lines, tail);
    EXPECT_EQ(quiet.verdict, lines[lines.size() - 2]);
}

TEST(CheckerSummary, SaysWhenKelmoraXmlIsMissingOrSwitchesNothingOn) {
    const std::string advice =
        "double-click kelmora-check.bat (or run kelmora-check.exe --setup) to make it and the data files from "
        "kelmora\\samples with every module off, then set enable=\"1\" on the modules you want";
    const struct {
        const char* name;
        const char* configuration;  // null: none
        Lines findings;
    } cases[] = {
        {"missing", nullptr,
         {"warning: GAME\\kelmora\\kelmora.xml: missing, so nothing is switched on and the game runs unchanged: " +
          advice}},
        {"the sample as shipped", "sample",
         {"warning: GAME\\kelmora\\kelmora.xml: no module is switched on, so the game runs unchanged: set "
          "enable=\"1\" on the Module entries you want in this file, then check again"}},
        {"an entry with another name on", "<KELMORA><Configuration><Modules><Module name=\"Speed\" enable=\"1\"/>"
                                          "</Modules></Configuration></KELMORA>",
         {"problem: GAME\\kelmora\\kelmora.xml:1:42: Module entry 1: name \"Speed\" names no module, the entry is "
          "not read",
          "warning: GAME\\kelmora\\kelmora.xml: no module is switched on, so the game runs unchanged: set "
          "enable=\"1\" on the Module entries you want in this file, then check again"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-nothing-on");
        if (c.configuration)
            game.write("kelmora/kelmora.xml",
                       std::string(c.configuration) == "sample" ? sample("kelmora.xml") : c.configuration);
        const CheckResult quiet = game.problems();
        EXPECT_EQ(quiet.lines, c.findings);
        const bool problem = c.findings.front().rfind("problem", 0) == 0;
        EXPECT_EQ(quiet.exitCode, problem ? 1 : 0);
        EXPECT_EQ(quiet.verdict, std::string(problem ? "1 problem: kelmora will ignore or fail on what they name"
                                                     : "no problems: kelmora takes everything as written") +
                                     " (1 warning: taken as written, but see what they say)");
    }
}

TEST(CheckerSummary, AProblemThatSaysNothingIsReadIsNotRepeatedAsAWarning) {
    for (const char* configuration : {"<kelmora><Configuration/></kelmora>", "<KELMORA/>"}) {
        SCOPED_TRACE(configuration);
        CheckerGame game("check-nothing-read");
        game.write("kelmora/kelmora.xml", configuration);
        const CheckResult quiet = game.problems();
        EXPECT_EQ(quiet.exitCode, 1);
        ASSERT_EQ(quiet.lines.size(), 1u) << ::testing::PrintToString(quiet.lines);
        EXPECT_EQ(quiet.lines[0].rfind("problem: GAME\\kelmora\\kelmora.xml:1:1: ", 0), 0u) << quiet.lines[0];
        EXPECT_NE(quiet.lines[0].find("everything is off"), std::string::npos) << quiet.lines[0];
    }
}

TEST(CheckerSummary, AtSeventeenThousandFilesTheDefaultOutputFitsOnAScreen) {
    // Five archives of 2,800 entries; the first patch folder replaces every entry (14,000
    // files), a later one replaces 600 entries of each again (3,000 files), and it holds a
    // readme and a file beyond the last entry. (Spread over five folders: Wine makes a new
    // file in a folder in time that grows with the files already there.)
    CheckerGame game("check-17000");
    game.write("kelmora/kelmora.xml", configuration("<Module name=\"AFSPatch\" enable=\"1\">"
                                                    "<PatchFolder>patches</PatchFolder>"
                                                    "<PatchFolder>later</PatchFolder></Module>\n"));
    Lines expected;
    for (int archive = 0; archive < 5; ++archive) {
        const std::string name = "pack_" + std::to_string(archive) + ".afs";
        game.write("img/" + name, archiveBytes(2800));
        Lines first, later;
        for (int entry = 0; entry < 2800; ++entry) first.push_back("file_" + std::to_string(entry) + ".bin");
        for (int entry = 0; entry < 600; ++entry) later.push_back("again_" + std::to_string(entry * 4) + ".bin");
        game.folder().writeFiles("kelmora/patches/" + name, first, "x");
        game.folder().writeFiles("kelmora/later/" + name, later, "yy");
        expected.push_back("      " + name + ": 2800 entries, patch files: 2800 taken, 600 overridden, " +
                           (archive == 4 ? "2" : "0") + " passed over");
    }
    game.write("kelmora/later/pack_4.afs/readme.txt", "what this pack does");
    game.write("kelmora/later/pack_4.afs/file_20000.bin", "beyond the archive");
    game.write("img/unused.afs", archiveBytes(16));
    expected.push_back("      unused.afs: 16 entries, no folder of it in the patch folders");

    const CheckResult summary = game.check();
    EXPECT_EQ(summary.exitCode, 1) << summary.errors;
    EXPECT_LE(summary.lines.size(), 40u) << ::testing::PrintToString(summary.lines);
    EXPECT_EQ(linesStarting(summary.lines, "      "), expected);
    const std::size_t findings = firstFinding(summary.lines);
    ASSERT_LT(findings, summary.lines.size());
    EXPECT_EQ(summary.lines[findings].rfind("problem: GAME\\kelmora\\later\\pack_4.afs\\file_20000.bin: ", 0), 0u)
        << summary.lines[findings];
    const auto last = std::find(summary.lines.begin(), summary.lines.end(), expected.back());
    EXPECT_LT(static_cast<std::size_t>(last - summary.lines.begin()), findings);

    // The listing names every file the scan took.
    const CheckResult listing = game.listing();
    EXPECT_EQ(linesStarting(listing.lines, "          entry ").size(), 17000u);
}

TEST(CheckerSetup, MakesAMissingConfigurationFromTheSamplesAndReplacesNothing) {
    const char* const files[] = {"kelmora.xml", "music.xml", "stadium.xml", "exhibition.xml"};
    CheckerGame game("check-setup");
    for (const char* file : files) game.write(std::string("kelmora/samples/") + file, sample(file));
    // A data file of the player's own is there already.
    game.write("kelmora/music.xml", "<KELMORA><MusicSelector/></KELMORA>");

    const CheckResult made = game.check("--setup");
    EXPECT_EQ(made.exitCode, 0) << ::testing::PrintToString(made.lines);
    EXPECT_EQ(linesStarting(made.lines, "made "),
              (Lines{"made GAME\\kelmora\\kelmora.xml from GAME\\kelmora\\samples\\kelmora.xml",
                     "made GAME\\kelmora\\stadium.xml from GAME\\kelmora\\samples\\stadium.xml",
                     "made GAME\\kelmora\\exhibition.xml from GAME\\kelmora\\samples\\exhibition.xml"}));
    for (const char* file : {"kelmora.xml", "stadium.xml", "exhibition.xml"})
        EXPECT_EQ(game.folder().readFile(std::string("kelmora/") + file), sample(file)) << file;
    EXPECT_EQ(game.folder().readFile("kelmora/music.xml"), "<KELMORA><MusicSelector/></KELMORA>");
    EXPECT_EQ(linesStarting(made.lines, "warning: GAME\\kelmora\\kelmora.xml: no module is switched on").size(), 1u);

    // Once kelmora.xml is there, --setup makes nothing, not even a data file gone missing.
    game.write("kelmora/kelmora.xml", "<KELMORA><Configuration/></KELMORA>");
    game.folder().removeFile("kelmora/stadium.xml");
    const CheckResult again = game.check("--setup");
    EXPECT_EQ(linesStarting(again.lines, "made "), Lines{});
    EXPECT_EQ(game.folder().readFile("kelmora/kelmora.xml"), "<KELMORA><Configuration/></KELMORA>");
    EXPECT_FALSE(game.folder().exists("kelmora/stadium.xml"));

    // Without the samples it says where they come from.
    CheckerGame bare("check-setup-bare");
    const CheckResult none = bare.problems("--setup");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(linesStarting(none.lines, "problem: "),
              Lines{"problem: GAME\\kelmora\\samples\\kelmora.xml: --setup: there is no sample to make kelmora.xml "
                    "from: unpack the package into the game folder again (it brings kelmora\\samples)"});
}

// When --setup cannot make kelmora.xml, the warning that it is missing does not send the
// player back to kelmora-check.bat, which fails the same way, but says what to do instead.
TEST(CheckerSetup, AConfigurationItCannotMakeIsFollowedByWhatToDoInstead) {
    CheckerGame game("check-setup-fails");
    for (const char* file : {"kelmora.xml", "music.xml", "stadium.xml", "exhibition.xml"})
        game.write(std::string("kelmora/samples/") + file, sample(file));
    // Another program holds the sample, sharing nothing: the copy fails.
    const HANDLE held = CreateFileA(game.folder().pathOf("kelmora/samples/kelmora.xml").c_str(), GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const CheckResult result = game.problems("--setup");
    CloseHandle(held);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStarting(result.lines, "problem: GAME\\kelmora\\kelmora.xml"),
              Lines{"problem: GAME\\kelmora\\kelmora.xml: --setup: cannot make it from "
                    "GAME\\kelmora\\samples\\kelmora.xml (error 32, Sharing violation)"});
    EXPECT_EQ(linesStarting(result.lines, "warning:"),
              Lines{"warning: GAME\\kelmora\\kelmora.xml: missing, so nothing is switched on and the game runs "
                    "unchanged: it could not be made here (see the problem above): copy kelmora.xml from "
                    "kelmora\\samples into the kelmora folder yourself; where the folder may not be written to "
                    "(error 5, as for a game under C:\\Program Files), right-click kelmora-check.bat and choose "
                    "Run as administrator, or move the game to a folder of your own; then set enable=\"1\" on the "
                    "modules you want"});
    EXPECT_FALSE(hasLineWith(result.lines, "double-click"));
}

TEST(CheckerCommandLine, QuietAndListExcludeEachOther) {
    CheckerGame game("check-quiet-list");
    const CheckResult both = game.check("--quiet --list");
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.errors.find("--quiet and --list exclude each other"), std::string::npos) << both.errors;
    EXPECT_NE(game.check("--list --list").exitCode, 2);
}

namespace {

// The lines of the first code block after the line of the guide that begins with intro.
Lines guideExampleAfter(const std::string& intro) {
    std::ifstream in(testpaths::sourceDir() + "/docs/user-guide.md", std::ios::binary);
    Lines block;
    bool found = false, inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!found) {
            found = line.rfind(intro, 0) == 0;
        } else if (line.rfind("```", 0) == 0) {
            if (inside) break;
            inside = true;
        } else if (inside) {
            block.push_back(line);
        }
    }
    return block;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "no " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The guide's example of the checker's output is what the checker prints for the folder
// the guide describes: the package's samples with the stadiums, the patch folder and the
// speed switched on, an unquoted audience, a misspelt name and a file without an underscore.
TEST(CheckerSummary, TheGuidesExampleIsTheCheckersOwnOutput) {
    CheckerGame game("check-guide-example");
    std::string configuration = sample("kelmora.xml");
    configuration = replaced(configuration, "<Log>0</Log>", "<Log>1</Log>");
    configuration = replaced(configuration, "name=\"AFSPatch\" enable=\"0\"", "name=\"AFSPatch\" enable=\"1\"");
    configuration =
        replaced(configuration, "name=\"StadiumSelector\" enable=\"0\"", "name=\"StadiumSelector\" enable=\"1\"");
    configuration = replaced(configuration, "name=\"SpeedAdjust\" enable=\"0\" ratio=\"1.25\"",
                             "name=\"SpeedAdjust\" enable=\"1\" ratio=\"1.1\"");
    game.write("kelmora/kelmora.xml", configuration);
    std::string stadiums = sample("stadium.xml");
    stadiums = replaced(stadiums, "audience=\"61000\"", "audience=61000");
    stadiums = replaced(stadiums, "<Stadium name=\"Arena Sul\"", "<Stadium naem=\"Arena Sul\"");
    game.write("kelmora/stadium.xml", stadiums);
    game.write("img/sample.afs", archiveBytes(16));
    game.write("kelmora/patches/sample.afs/crowd_12.bin", std::string(40960, 'c'));
    game.write("kelmora/patches/sample.afs/crowd12.bin", "no underscore");
    game.write("pes2010.exe", game.folder().readFile("standin.exe"));
    game.folder().removeFile("standin.exe");

    Lines printed;
    for (const std::string& line : game.check().lines) {
        std::string shown = line;
        for (std::size_t at; (at = shown.find("GAME")) != std::string::npos;) shown.replace(at, 4, "C:\\Games\\PES2010");
        printed.push_back(shown);
    }
    const Lines example = guideExampleAfter("For example, in a game folder whose `stadium.xml`");
    ASSERT_FALSE(example.empty()) << "the guide has no such example";
    EXPECT_EQ(printed, example);
}
