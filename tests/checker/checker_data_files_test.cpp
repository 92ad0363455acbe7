// kelmora-check on the selectors' data files: what each sets in the game's tables, what it
// logs, and what of the file it passes over.
#include "checker_game.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// One selector module switched on for kelmora\data.xml, holding data.
void setUp(const CheckerGame& game, const std::string& module, const std::string& data) {
    game.write("kelmora/kelmora.xml", configuration(moduleEntry(module, "data.xml")));
    game.write("kelmora/data.xml", data);
}

// Start of a problem line that has a position in data.xml; the tests append line:column and the
// message. GAME stands in the checker's output where the real path of the game's folder would be,
// so the expected text does not depend on where the test runs.
const std::string at = "problem: GAME\\kelmora\\data.xml:";

} // namespace

TEST(CheckerDataFiles, StadiumsShowWhatIsSetAndWhatIsPassedOver) {
    const CheckerGame game("check-stadiums");
    setUp(game, "StadiumSelector",
        "<KELMORA>\n<StadiumSelector>\n"
                 "<Stadium naem=\"X\" city=\"Y\" audience=\"42,500\" licensed=\"300\" year=\"abc\"/>\n"
                 "<stadium name=\"lower\"/>\n"
                 "<Stadium name=Kelmora city=\"Valmar\" sod=\"-1\"/>\n"
                 "<Stadium/>\n"
                 "<Stadium name=\"" + std::string(110, 'n') + "\" continent=\"" + std::string(9000, 'c') +
                 "\" nation=\"" + std::string(9000, 'd') + "\" city=\"Z\"><Seat/></Stadium>\n"
        "</StadiumSelector>\n<Extra/>\n</KELMORA>\n");
    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 1);
    // The values shown are those left after conversion. 42,500 stops at the comma and gives 42,
    // 300 becomes 300 - 256 = 44 in a byte, and -1 becomes 255. On stadium 1 the unquoted name is
    // missing from the line because it sets nothing. On stadium 3 the 9000-byte continent fits but
    // the nation after it does not, and city is still set, so one dropped text does not end the
    // entry.
    EXPECT_EQ(linesStarting(result.lines, "    "),
              (Lines{"    file: GAME\\kelmora\\data.xml (exists, loads)",
                     "    Stadium elements read: 4 of 24",
                     "    stadium 0: city \"Y\", audience 42, year 0, licensed 44",
                     "    stadium 1: city \"Valmar\", sod 255",
                     "    stadium 2: nothing set, the game's record is kept",
                     "    stadium 3: name \"" + std::string(102, 'n') + "\", continent \"" +
                         std::string(9000, 'c') + "\", nation dropped, city \"Z\""}));
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              (Lines{at + "9:1: element Extra in KELMORA is not read by StadiumSelector, skipped",
                     at + "4:1: element stadium in StadiumSelector is not read by StadiumSelector, "
                          "skipped (names are case-sensitive: Stadium)",
                     at + "3:10: stadium 0: attribute naem is not read by StadiumSelector, ignored",
                     at + "3:28: stadium 0: audience \"42,500\" reads as 42 (the number ends at \",\")",
                     at + "3:61: stadium 0: year \"abc\" is not a number and reads as 0",
                     at + "3:46: stadium 0: licensed \"300\" does not fit 0 to 255: only its low 8 bits are kept, 44",
                     at + "5:10: stadium 1: name=Kelmora has no quotes, so it reads as empty and is ignored: "
                          "write name=\"Kelmora\"",
                     at + "5:37: stadium 1: sod \"-1\" does not fit 0 to 255: only its low 8 bits are kept, 255",
                     at + "7:" + std::to_string(15 + 110 + 13 + 9000 + 10 + 9000 + 11 + 1) +
                         ": element Seat is not read: stadium 3 has no elements inside it that are read",
                     at + "7:1: logged: StadiumSelector: name of stadium 3 is longer than 102 bytes, cut",
                     at + "7:1: logged: StadiumSelector: no room left for the nation of stadium 3, kept as it was"}));
}

TEST(CheckerDataFiles, EntriesBeyondTheGamesTableAreNamed) {
    std::string stadiums;
    for (int k = 0; k < 26; ++k) stadiums += "<Stadium year=\"" + std::to_string(1900 + k) + "\"/>\n";
    std::string music = "<Music index=\"70000\" artist=\"A\"/>\n<Music index=\"-1\" name=x/>\n";
    for (int k = 2; k < 48; ++k) music += "<Music/>\n";

    const struct {
        const char* module;
        std::string data;
        // Only a sample of the listing: the ends of the table and the entries with odd values. The
        // index 70000 shows as 70000 - 65536 = 4464, and -1 as 65535.
        Lines shown;     // lines of the entries, and the count
        Lines problems;
    } cases[] = {
        {"StadiumSelector", dataFile("StadiumSelector", stadiums),
         {"    Stadium elements read: 24 of 24", "    stadium 23: year 1923"},
         {at + "27:1: stadium 24 and the 1 after it are not read: the game's table has 24"}},
        {"MusicSelector", dataFile("MusicSelector", music),
         {"    Music elements read: 47 of 47", "    music 0: artist \"A\", index 4464",
          "    music 1: index 65535", "    music 46: nothing set, the game's entry is kept"},
         {at + "3:8: music 0: index \"70000\" does not fit 0 to 65535: only its low 16 bits are kept, 4464",
          at + "4:19: music 1: name=x has no quotes, so it reads as empty and is ignored: write name=\"x\"",
          at + "4:8: music 1: index \"-1\" does not fit 0 to 65535: only its low 16 bits are kept, 65535",
          at + "50:1: music 47 and the 0 after it are not read: the game's table has 47"}},
    };
    for (const auto& c : cases) {
        const CheckerGame game("check-limits");
        setUp(game, c.module, c.data);
        const CheckResult result = game.listing();
        EXPECT_EQ(result.exitCode, 1) << c.module;
        // The whole expected line serves as the prefix, and the result must be that line alone.
        // This fails if the line is missing, appears twice or goes on after the expected text.
        for (const std::string& line : c.shown)
            EXPECT_EQ(linesStarting(result.lines, line), Lines{line}) << c.module;
        EXPECT_EQ(linesStarting(result.lines, "problem:"), c.problems) << c.module;
    }
}

TEST(CheckerDataFiles, ExhibitionCategoriesShowTheRowsTheGameIsHanded) {
    std::string manyTeams;
    // The teams are numbered by their position, so the listing shows which ones were kept: with a
    // limit of 128, teams 0 to 127 stay and 128 and 129 are left out.
    for (int j = 0; j < 130; ++j) manyTeams += "<team>" + std::to_string(j) + "</team>";
    const CheckerGame game("check-exhibition");
    setUp(game, "ExhibitionCategorySelector",
          dataFile("ExhibitionCategorySelector",
                   "<LeagueCategory><category text=\"early\"/></LeagueCategory>\n"
                   "<NationCategory>\n"
                   "<category text=\"North\" icon=\"n\" textid=\"7\"><team>1</team><team>abc</team>"
                   "<team/><team>70000</team><Team>5</Team></category>\n"
                   "<Category text=\"lost\"/>\n"
                   "<category>" + manyTeams + "</category>\n"
                   "</NationCategory>\n"
                   "<NationCategory><category text=\"second\"/></NationCategory>\n"
                   "<LeagueCategory><category text=\"" + std::string(130, 't') + "\" icon=\"l\"/></LeagueCategory>\n"
                   "<LeagueCategory/>\n"));
    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 1);
    std::string first128 = "0";
    for (int j = 1; j < 128; ++j) first128 += ", " + std::to_string(j);
    // The prefix is cut short at the c so that it matches both the categories line and the
    // category lines. Rows are numbered on through both lists, which makes the only league
    // category number 2. Team texts that are empty or not a number still take a place as 0, while
    // the wrongly cased Team takes none, hence 4 teams in category 0.
    EXPECT_EQ(linesStarting(result.lines, "    c"),
              (Lines{"    categories: 2 nation, 1 league (3 of 64 rows)",
                     "    category 0 (nation): text \"North\", icon \"n\", 4 teams: 1, 0, 0, 4464",
                     "    category 1 (nation): text none, icon \"\", 128 teams: " + first128,
                     "    category 2 (league): text \"" + std::string(127, 't') + "\", icon \"l\", 0 teams"}));
    // As with stadiums, skipped elements are named from the outside in, before the findings on
    // values, and the logged lines come last. A logged line points at the category element, not at
    // the attribute or team that ran over: 10:17 is where category opens, after the 16 characters
    // of its LeagueCategory tag.
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              (Lines{at + "3:1: element LeagueCategory is not read: a LeagueCategory before the NationCategory is not read",
                     at + "9:1: element NationCategory is not read: only the first NationCategory is read",
                     at + "11:1: element LeagueCategory is not read: only the first LeagueCategory after the "
                          "NationCategory is read",
                     at + "6:1: element Category in NationCategory is not read by ExhibitionCategorySelector, "
                          "skipped (names are case-sensitive: category)",
                     at + "5:33: category 0: attribute textid is not read by ExhibitionCategorySelector, ignored",
                     at + "5:99: element Team in category is not read by ExhibitionCategorySelector, skipped "
                          "(names are case-sensitive: team)",
                     at + "5:58: category 0: team 1 \"abc\" is not a number and reads as 0",
                     at + "5:74: category 0: team 2 has no number and reads as 0",
                     at + "5:81: category 0: team 3 \"70000\" does not fit 0 to 65535: only its low 16 bits are kept, 4464",
                     at + "7:1: logged: ExhibitionCategorySelector: category 1 has more than 128 teams, the rest are not read",
                     at + "10:17: logged: ExhibitionCategorySelector: the text of category 2 is longer than 127 bytes, cut"}));
}

// The rows run out in either list: the selector's line stands at the first category that
// its list leaves out, which the checker learns from the line's subject, not its words.
TEST(CheckerDataFiles, TheRestOfAListLeftOutIsNamedAtItsFirstCategory) {
    // Gives every category a line of its own, with the opening and closing tags on separate lines
    // too. The line sums in the cases rest on this: a list of n categories takes n + 2 lines.
    auto list = [](const char* name, int count) {
        std::string text = std::string("<") + name + ">\n";
        for (int k = 0; k < count; ++k) text += "<category text=\"" + std::to_string(k) + "\"/>\n";
        return text + "</" + name + ">\n";
    };
    const std::string rest = ": logged: ExhibitionCategorySelector: more than 64 categories, the rest of ";
    const struct {
        int nations;
        int leagues;
        Lines logged;
    } cases[] = {
        // Line 3 opens the nation list; its category k is on line 4 + k, and the league
        // list's category k on line 4 + nations + 2 + k.
        {40, 30, {at + std::to_string(4 + 40 + 2 + 24) + ":1" + rest + "LeagueCategory are not read"}},
        {70, 2,
         {at + std::to_string(4 + 64) + ":1" + rest + "NationCategory are not read",
          at + std::to_string(4 + 70 + 2) + ":1" + rest + "LeagueCategory are not read"}},
    };
    for (const auto& c : cases) {
        const CheckerGame game("check-rows");
        setUp(game, "ExhibitionCategorySelector",
              dataFile("ExhibitionCategorySelector", list("NationCategory", c.nations) + list("LeagueCategory", c.leagues)));
        const CheckResult result = game.listing();
        Lines logged;
        // Keeps only what the selector itself logged, so that other findings on these files would
        // not disturb the comparison.
        for (const std::string& line : linesStarting(result.lines, "problem:"))
            if (line.find(": logged: ") != std::string::npos) logged.push_back(line);
        EXPECT_EQ(logged, c.logged) << c.nations << " and " << c.leagues;
    }
}

TEST(CheckerDataFiles, ATextCutInTheMiddleOfACharacterIsNamed) {
    const struct {
        const char* module;
        // The limits count bytes after character references are decoded: &#x20AC; takes 3 bytes
        // (E2 82 AC) and &#233; takes 2 (C3 A9). So 100 letters and &#233; fill the 102 bytes
        // exactly and the cut falls before the b, while after 102 letters the whole character is
        // left out. Neither leaves a broken end. For the icon, 61 letters leave room for two of
        // the three bytes.
        std::string entry;    // the one entry element, with its text attribute
        std::string problem;  // empty: the cut falls between characters
    } cases[] = {
        // Stadium names keep 102 bytes: the euro sign's first byte is the 102nd.
        {"StadiumSelector", "<Stadium name=\"" + std::string(101, 'a') + "&#x20AC;\"/>",
         "3:10: stadium 0: name is cut in the middle of a character: the game gets the first 1 byte (E2) of "
         "a 3-byte character at its end, which shows as a broken character"},
        {"StadiumSelector", "<Stadium name=\"" + std::string(100, 'a') + "&#233;b\"/>", ""},
        {"StadiumSelector", "<Stadium name=\"" + std::string(102, 'a') + "&#233;\"/>", ""},
        // Category texts keep 127 bytes, icons 63.
        {"ExhibitionCategorySelector",
         "<NationCategory><category text=\"" + std::string(126, 'a') + "&#233;\"/></NationCategory>",
         "3:27: category 0: text is cut in the middle of a character: the game gets the first 1 byte (C3) of "
         "a 2-byte character at its end, which shows as a broken character"},
        {"ExhibitionCategorySelector",
         "<NationCategory><category icon=\"" + std::string(61, 'a') + "&#x20AC;\"/></NationCategory>",
         "3:27: category 0: icon is cut in the middle of a character: the game gets the first 2 bytes (E2 82) "
         "of a 3-byte character at its end, which shows as a broken character"},
    };
    for (const auto& c : cases) {
        const CheckerGame game("check-cut-character");
        setUp(game, c.module, dataFile(c.module, c.entry + "\n"));
        const CheckResult result = game.problems();
        Lines cut;
        // The selector's own line also says that the text was cut, so the filter needs the longer
        // phrase to pick out only the checker's finding.
        for (const std::string& line : linesStarting(result.lines, "problem:"))
            if (line.find("cut in the middle") != std::string::npos) cut.push_back(line);
        EXPECT_EQ(cut, c.problem.empty() ? Lines{} : Lines{at + c.problem}) << c.entry;
        // The selector's own line that the text was cut stands beside it.
        EXPECT_EQ(linesStarting(result.lines, "problem:").size(), cut.size() + 1) << c.entry;
    }
}

TEST(CheckerDataFiles, AFileThatDoesNotLoadSaysWhyAndWhatTheGameKeeps) {
    const std::string stadiumKept = ": the stadium table is left as the game has it";
    const std::string listsEmpty =
        ": the game's exhibition lists will be empty (the log still says it is loaded)";
    // Too long to join with the plug-in folder.
    const std::string longName = std::string(250, 'x') + ".xml";
    const struct {
        const char* module;
        // The long-name rows hold a pointer into longName, so that string must outlive the table
        // and stay unchanged.
        const char* file;  // the file attribute, nullptr for none
        // A std::string, because the UTF-16 row has zero bytes inside and must be built with its
        // length of 8: two bytes of byte order mark and three characters of two bytes. A plain
        // literal would end at the first zero. Reading stops there too, after FF FE and the
        // opening bracket, which is why the reader complains of a tag at offset 2.
        std::string data;  // written to kelmora\data.xml unless empty
        std::string shown;
        // The whole line, with what the game is left with. The ending depends on the selector: the
        // stadium table and music list stay as they are, but the exhibition lists become empty.
        // When the path cannot be built or no file is given, the position is in kelmora.xml, since
        // the fault lies in the module's entry and not in a data file.
        std::string problem;
    } cases[] = {
        {"StadiumSelector", "data.xml", "", "file: GAME\\kelmora\\data.xml (missing)",
         "problem: GAME\\kelmora\\data.xml: does not exist" + stadiumKept},
        {"StadiumSelector", "data.xml", "<KELMORA><StadiumSelector>\n<Stadium name=\"a></StadiumSelector></KELMORA>",
         "file: GAME\\kelmora\\data.xml (exists, does not parse)",
         "problem: GAME\\kelmora\\data.xml:2:1: does not parse: 72 bytes, Element tag at offset 27 "
         "(line 2, column 1) unterminated" + stadiumKept},
        {"StadiumSelector", "data.xml", std::string("\xFF\xFE<\0K\0>\0", 8),
         "file: GAME\\kelmora\\data.xml (exists, does not parse)",
         "problem: GAME\\kelmora\\data.xml: does not parse: it is saved as UTF-16 (little-endian), but "
         "kelmora reads a file as single bytes up to the first zero byte: save it as ANSI or UTF-8 (the "
         "reader says: 8 bytes, tag at offset 2 (line 1, column 3) unterminated)" + stadiumKept},
        {"StadiumSelector", "data.xml", "<kelmora><StadiumSelector/></kelmora>",
         "file: GAME\\kelmora\\data.xml (parses, does not load)",
         "problem: GAME\\kelmora\\data.xml:1:1: the root element is kelmora, not KELMORA (names are "
         "case-sensitive: KELMORA)" + stadiumKept},
        {"MusicSelector", "data.xml", dataFile("musicselector", ""),
         "file: GAME\\kelmora\\data.xml (parses, does not load)",
         "problem: GAME\\kelmora\\data.xml:1:1: KELMORA holds no MusicSelector element (there is "
         "musicselector: names are case-sensitive): the music list is left as the game has it"},
        {"ExhibitionCategorySelector", "data.xml", dataFile("StadiumSelector", ""),
         "file: GAME\\kelmora\\data.xml (parses, does not load)",
         "problem: GAME\\kelmora\\data.xml:1:1: KELMORA holds no ExhibitionCategorySelector element" + listsEmpty},
        {"ExhibitionCategorySelector", "sub", "", "file: GAME\\kelmora\\sub (a folder, not a file)",
         "problem: GAME\\kelmora\\sub: is a folder, not a file, so it does not load" + listsEmpty},
        {"MusicSelector", longName.c_str(), "", "file: \"" + longName + "\" (too long)",
         "problem: GAME\\kelmora\\kelmora.xml:5:41: the file's path in the plug-in folder would pass 259 bytes: "
         "nothing is loaded (the log says \"Module(MusicSelector) is enable, but fail to load GAME\\kelmora\\" +
             longName + "\")"},
        {"ExhibitionCategorySelector", longName.c_str(), "", "file: \"" + longName + "\" (too long)",
         "problem: GAME\\kelmora\\kelmora.xml:5:54: the file's path in the plug-in folder would pass 259 bytes: "
         "nothing is loaded (the log says \"Module(ExhibitionCategorySelector) is enable, GAME\\kelmora\\" +
             longName + " is loaded\")"},
        {"MusicSelector", nullptr, "", "file: none given",
         "problem: GAME\\kelmora\\kelmora.xml:5:1: MusicSelector has no file: the plug-in folder "
         "GAME\\kelmora itself is tried, which does not load"},
    };
    for (const auto& c : cases) {
        const CheckerGame game("check-data-failure");
        // A null file leaves the attribute out altogether, which is a different case from naming a
        // file that does not exist.
        game.write("kelmora/kelmora.xml",
                   configuration(c.file ? moduleEntry(c.module, c.file)
                                        : "<Module name=\"" + std::string(c.module) + "\" enable=\"1\"/>\n"));
        if (!c.data.empty()) game.write("kelmora/data.xml", c.data);
        // Made for every case, though only the row whose file is sub refers to it.
        game.folder().makeFolder("kelmora/sub");
        const CheckResult result = game.listing();
        EXPECT_EQ(result.exitCode, 1) << c.problem;
        // A file that does not load has just the one indented line, with no entries or count below
        // it.
        EXPECT_EQ(linesStarting(result.lines, "    "), Lines{"    " + c.shown}) << c.problem;
        EXPECT_EQ(linesStarting(result.lines, "problem:"), Lines{c.problem});

        // Where the checker quotes the log, the game in the same folder logs just that.
        const std::string says = "(the log says \"";
        const std::size_t quote = c.problem.find(says);
        // The exhibition rows that end in "the log still says it is loaded" do not match this
        // wording either, so only the rows that quote a log line in full go on to run the game.
        if (quote == std::string::npos) continue;
        // Takes the text between the opening quote and the closing quote and bracket; the 2 drops
        // those last two characters.
        std::string logged = c.problem.substr(quote + says.size(), c.problem.size() - quote - says.size() - 2);
        // The checker writes GAME where the game logs its real folder, so the path is put back
        // before the search.
        if (logged.find("GAME") != std::string::npos)
            logged.replace(logged.find("GAME"), 4, game.folder().path());
        EXPECT_EQ(game.folder().run("").exitCode, 0);
        // The line end is part of the search, so a log line that goes on after the quoted text
        // does not match. What stands before the text is left open.
        EXPECT_NE(game.folder().readFile("kelmora/log.txt").find(logged + "\r\n"), std::string::npos) << logged;
    }
}

TEST(CheckerDataFiles, AFileHeldOpenByAnotherProgramCannotBeRead) {
    const CheckerGame game("check-data-held");
    setUp(game, "MusicSelector", dataFile("MusicSelector", "<Music name=\"a\"/>\n"));
    // A share mode of 0 makes other attempts to open the file fail until this handle is closed,
    // and the C runtime reports that as Permission denied. The file has to be written before this
    // point, because the same lock would refuse the write.
    const HANDLE held = CreateFileA(game.folder().pathOf("kelmora/data.xml").c_str(), GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    // Stops the test here, as without the lock the checker would simply load the file and the
    // checks below would mean nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const CheckResult result = game.listing();
    // Released before the checks, so the lock lasts only as long as the checker's run.
    CloseHandle(held);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesStarting(result.lines, "    file:"),
              Lines{"    file: GAME\\kelmora\\data.xml (exists, cannot be read)"});
    EXPECT_EQ(linesStarting(result.lines, "problem:"),
              Lines{"problem: GAME\\kelmora\\data.xml: cannot be read: Permission denied: the music list "
                    "is left as the game has it"});
}

namespace {

// A file of the given size that costs no disk: the bytes first, then the end set far out
// (the rest reads as zeros, and the reader stops at the first of them).
bool writeLargeFile(const std::string& path, const std::string& bytes, std::uint64_t size) {
    // CREATE_ALWAYS empties a file that is already there, so this can replace one the test wrote
    // before.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // The order matters: SetEndOfFile puts the end wherever the file pointer stands, so the move
    // to size must come between it and the write. The move counts from the start of the file, not
    // from the end of the bytes. size must be at least bytes.size(), or the end would fall inside
    // the text and cut it. The chain stops at the first call that fails, and the handle is closed
    // either way.
    const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return done;
}

} // namespace

// A data file or kelmora.xml far larger than any real one: the checker gives the game's
// verdict, within its exit codes, and the game in the same folder logs just that.
TEST(CheckerDataFiles, AVeryLargeFileGetsTheGamesVerdict) {
    const std::string music = dataFile("MusicSelector", "<Music name=\"a\"/>\n");
    const std::string kept = ": the music list is left as the game has it";
    const struct {
        const char* file;  // the one made large
        // 64 bits wide for the sake of the third row. 300 MiB is under the limit of 1073741823
        // bytes and loads, and 1u << 30 is one byte over it. (1ull << 32) + 10 has low 32 bits of
        // just 10, so a size held in 32 bits would pass for a tiny file.
        std::uint64_t size;
        std::string shown;    // the data file's line; empty: none (kelmora.xml does not load)
        std::string problem;  // empty: none
        std::string logged;   // the game's line for the module; empty: the game logs nothing
    } cases[] = {
        {"kelmora/data.xml", 300u << 20, "    file: GAME\\kelmora\\data.xml (exists, loads)", "",
         "Module(MusicSelector) is enable, GAME\\kelmora\\data.xml is loaded"},
        {"kelmora/data.xml", 1u << 30, "    file: GAME\\kelmora\\data.xml (exists, too large to be read)",
         "problem: GAME\\kelmora\\data.xml: cannot be read: it is 1073741824 bytes, and kelmora reads no file "
         "larger than 1073741823 bytes" + kept,
         "Module(MusicSelector) is enable, but fail to load GAME\\kelmora\\data.xml"},
        {"kelmora/data.xml", (1ull << 32) + 10, "    file: GAME\\kelmora\\data.xml (exists, too large to be read)",
         "problem: GAME\\kelmora\\data.xml: cannot be read: it is 4294967306 bytes, and kelmora reads no file "
         "larger than 1073741823 bytes" + kept,
         "Module(MusicSelector) is enable, but fail to load GAME\\kelmora\\data.xml"},
        {"kelmora/kelmora.xml", 1u << 30, "",
         "problem: GAME\\kelmora\\kelmora.xml: not loaded, so everything is off: it is 1073741824 bytes, and "
         "kelmora reads no file larger than 1073741823 bytes",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size) + " bytes");
        CheckerGame game("check-large-file");
        const std::string configured = configuration(moduleEntry("MusicSelector", "data.xml"));
        // True when the data file is the large one, false when it is kelmora.xml; it chooses which
        // text goes at the front of the large file.
        const bool large = std::string(c.file) == "kelmora/data.xml";
        game.write("kelmora/kelmora.xml", configured);
        game.write("kelmora/data.xml", music);
        // Both files already exist at their normal size, and this replaces one of them with the
        // same text followed by zeros. If it failed unnoticed, the small file would remain and the
        // case would test nothing large.
        ASSERT_TRUE(writeLargeFile(game.folder().pathOf(c.file), large ? music : configured, c.size));

        const CheckResult result = game.listing();
        // A file that is refused is a finding like any other: the exit code is 1 and the error
        // output stays empty.
        EXPECT_EQ(result.exitCode, c.problem.empty() ? 0 : 1) << result.errors;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(linesStarting(result.lines, "    file:"), c.shown.empty() ? Lines{} : Lines{c.shown});
        EXPECT_EQ(linesStarting(result.lines, "problem:"), c.problem.empty() ? Lines{} : Lines{c.problem});

        const GameFolder::Run run = game.folder().run("");
        // The game must run normally even when it refuses a file; the refusal shows only in its
        // log.
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const std::string log = game.folder().readFile("kelmora/log.txt");
        if (c.logged.empty()) {
            EXPECT_EQ(log, "") << "nothing loads, so nothing logs";
        } else {
            std::string line = c.logged;
            // The find result is used unchecked, so a non-empty logged text in the table must
            // contain GAME.
            line.replace(line.find("GAME"), 4, game.folder().path());
            EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
        }
    }
}
