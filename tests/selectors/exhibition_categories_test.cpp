// The exhibition category selector through the stand-in game: the game's own nation and
// league list code runs and every call of its category routine is shown.
#include "selector_game.h"

#include "patch/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Wraps the lists in the root and selector elements. With no lists the result is still well-formed
// XML, which suits tests that need the patches but no categories.
std::string exhibitionFile(const std::string& lists) {
    return "<KELMORA>\n  <ExhibitionCategorySelector>\n" + lists +
           "  </ExhibitionCategorySelector>\n</KELMORA>\n";
}

// One category element with the given attributes and team texts.
std::string category(const std::string& attributes, const std::vector<std::string>& teams) {
    // Nothing is escaped here, so attributes and team texts must already be valid XML, with an
    // ampersand written as its entity.
    std::string text = "      <category " + attributes + ">";
    for (const std::string& team : teams) text += "<team>" + team + "</team>";
    return text + "</category>\n";
}

// Runs the categories command and returns its rows: row number, kind (0 nation, 1 league), team
// count, team numbers, text and icon. The prefix goes before the command and can hold options such
// as --no-plugin. The exit code is checked with EXPECT because ASSERT cannot be used in a function
// that returns a value.
Rows categoriesShown(const GameFolder& game, const std::string& prefix = "") {
    GameFolder::Run run = game.run(prefix + " categories");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return rowsOf(run.output, "category");
}

// Builds the team column as the command prints it: teamList(1000, 3) gives 1000,1001,1002, and a
// count of 0 gives an empty string.
std::string teamList(int first, int count) {
    std::string list;
    for (int k = 0; k < count; ++k) list += (k ? "," : "") + std::to_string(first + k);
    return list;
}

} // namespace

TEST(ExhibitionCategories, NationRowsFirstThenLeagueRows) {
    GameFolder game("exhibition-lists");
    setUpModule(game, "ExhibitionCategorySelector", "exhibition.xml", exhibitionFile(
        "    <NationCategory>\n" +
        category("text=\"Northern Europe\" icon=\"north\" textid=\"77\"", {"1", "2", "3"}) +
        category("icon=\"no-text\"", {"4"}) +
        category("text=\"No icon\"", {" 65537", "x", "", "-1"}) +
        "      <other text=\"not a category\"><team>9</team></other>\n"
        "    </NationCategory>\n"
        "    <LeagueCategory>\n" +
        category("text=\"Classic &amp; Clubs\" icon=\"classic\"", {}) +
        category("text=\"\" icon=\"\"", {"101", "102"}) +
        "    </LeagueCategory>\n"
        "    <LeagueCategory>\n" + category("text=\"second league list\"", {"5"}) +
        "    </LeagueCategory>\n"));
    // Rows are numbered through both lists. Team numbers keep 16 bits: 65537 becomes 1 and -1
    // becomes 65535, while text that is no number, or empty, becomes 0 and still counts as a team.
    // A missing or empty text is shown as (null), a missing icon as an empty string. The element
    // that is not a category and the second league list add no row.
    const Rows expected = {
        {"0", "0", "3", "1,2,3", "Northern Europe", "north"},
        {"1", "0", "1", "4", "(null)", "no-text"},
        {"2", "0", "4", "1,0,0,65535", "No icon", ""},
        {"3", "1", "0", "", "Classic & Clubs", "classic"},
        {"4", "1", "2", "101,102", "(null)", ""},
    };
    EXPECT_EQ(categoriesShown(game), expected);
    EXPECT_TRUE(
        logHas(game, moduleLine(game, "ExhibitionCategorySelector", "exhibition.xml", true)))
        << game.readFile("kelmora/log.txt");
}

TEST(ExhibitionCategories, LeagueListBeforeTheNationListIsNotRead) {
    GameFolder game("exhibition-order");
    setUpModule(game, "ExhibitionCategorySelector", "exhibition.xml", exhibitionFile(
        "    <LeagueCategory>\n" + category("text=\"early\"", {"1"}) + "    </LeagueCategory>\n"
        "    <NationCategory>\n" + category("text=\"nation\"", {"2"}) + "    </NationCategory>\n"));
    // The nation row takes number 0, so the league list that was passed over leaves no gap in the
    // numbering.
    const Rows expected = {{"0", "0", "1", "2", "nation", ""}};
    EXPECT_EQ(categoriesShown(game), expected);
}

TEST(ExhibitionCategories, OnlyALeagueListTakesRowsFromZero) {
    GameFolder game("exhibition-league");
    setUpModule(game, "ExhibitionCategorySelector", "exhibition.xml", exhibitionFile(
        "    <LeagueCategory>\n" + category("text=\"a\"", {"1"}) + category("text=\"b\"", {"2"}) +
        "    </LeagueCategory>\n"));
    // Without a nation list the league list is found and its rows start at 0. The kind column
    // still says 1, so the kind does not follow from the row number.
    const Rows expected = {{"0", "1", "1", "1", "a", ""}, {"1", "1", "1", "2", "b", ""}};
    EXPECT_EQ(categoriesShown(game), expected);
}

TEST(ExhibitionCategories, AFailedLoadLeavesBothListsEmptyWithEveryPatchInPlace) {
    // Three ways to fail: no file at all, closing tags that do not match, and a list placed
    // directly under the root where the selector element is expected.
    const struct { const char* what; const char* data; } cases[] = {
        {"missing file", nullptr},
        {"broken XML", "<KELMORA><ExhibitionCategorySelector></KELMORA>"},
        {"no selector element",
         "<KELMORA><NationCategory><category text=\"x\"/></NationCategory></KELMORA>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder game("exhibition-fail");
        setUpModule(game, "ExhibitionCategorySelector", "exhibition.xml", "");
        if (c.data) game.writeFile("kelmora/exhibition.xml", c.data);
        // Shows that the command prints rows when the game's own code runs, so the empty result
        // below comes from the patched list sites.
        EXPECT_FALSE(categoriesShown(game, "--no-plugin").empty()) << "the game's own lists";

        // The order of the dumps fixes the indices used below: 0 is the no-operation range, 1 to 6
        // the values, 7 capture, 8 mode, 9 substitute, 10 the nation list and 11 the league list.
        // A dump added in between shifts the checks after it.
        GameFolder::Run run = game.run(
            "categories" + dumpCommand(HOST_EXHIBITION_NOP_RANGE, HOST_EXHIBITION_NOP_LENGTH) +
            dumpCommand(HOST_EXHIBITION_VALUE_1, 2) + dumpCommand(HOST_EXHIBITION_VALUE_2, 2) +
            dumpCommand(HOST_EXHIBITION_VALUE_3, 2) + dumpCommand(HOST_EXHIBITION_VALUE_4, 2) +
            dumpCommand(HOST_EXHIBITION_VALUE_5, 2) + dumpCommand(HOST_EXHIBITION_VALUE_6, 2) +
            dumpCommand(HOST_CAPTURE_SITE, 5) + dumpCommand(HOST_MODE_SITE, 7) +
            dumpCommand(HOST_SUBSTITUTE_SITE, 6) + dumpCommand(HOST_NATION_LIST_SITE, 10) +
            dumpCommand(HOST_LEAGUE_LIST_SITE, 10));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(rowsOf(run.output, "category").empty()) << run.output;
        // Start-up does not look at the outcome: the message is the same.
        EXPECT_TRUE(logHas(game, moduleLine(game, "ExhibitionCategorySelector", "exhibition.xml",
                                            true)))
            << game.readFile("kelmora/log.txt");
        std::vector<Bytes> dumps = dumpsOf(run.output);
        ASSERT_EQ(dumps.size(), 12u) << run.output;
        EXPECT_EQ(dumps[0], Bytes(HOST_EXHIBITION_NOP_LENGTH, 0x90));
        const std::uint16_t values[] = {0x1006, 0x1004, 0x1006, 0x1004, 0x1006, 0x1004};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(read16(dumps[1 + k], 0), values[k]) << "value " << k;
        EXPECT_EQ(dumps[7][0], 0xE9);
        // E9 is a near jump of five bytes. It fills the capture site exactly, leaves two bytes of
        // the seven at the mode site and one of the six at the substitute site; those are filled
        // with 0x90, a no-operation, so no half instruction remains.
        EXPECT_EQ((Bytes(dumps[8].begin(), dumps[8].begin() + 1)), Bytes{0xE9});
        EXPECT_EQ((Bytes(dumps[8].begin() + 5, dumps[8].end())), (Bytes{0x90, 0x90}));
        EXPECT_EQ(dumps[9][0], 0xE9);
        EXPECT_EQ(dumps[9][5], 0x90);
        // A list site begins with a five-byte call (E8) of the stub and a five-byte jump (E9) over
        // the rest of the game's list code, hence the 10 bytes dumped.
        for (int k : {10, 11}) {
            EXPECT_EQ(dumps[k][0], 0xE8) << "list site " << k;
            EXPECT_EQ(dumps[k][5], 0xE9) << "list site " << k;
        }
        // The jump after the call reaches the end of the replaced stretch.
        EXPECT_EQ(HOST_NATION_LIST_SITE + 10 + read32(dumps[10], 6), HOST_NATION_LIST_END);
        // The jump's displacement is at offset 6, after the call's five bytes and the E9, and
        // counts from the end of the jump, site + 10.
        EXPECT_EQ(HOST_LEAGUE_LIST_SITE + 10 + read32(dumps[11], 6), HOST_LEAGUE_LIST_END);
    }
}

TEST(ExhibitionCategories, StopsAtTheTableAndBlockBoundsWithAReport) {
    const std::string longText(200, 'T');
    const std::string longIcon(100, 'I');
    std::vector<std::string> manyTeams;
    for (int k = 0; k < 130; ++k) manyTeams.push_back(std::to_string(1000 + k));
    // Category 0 goes past each limit: 200 characters of text against 127, 100 of icon against 63,
    // 130 teams against 128. Category 1 has exactly 127, 63 and 128, so it must come through whole
    // and without a report.
    std::string nations = "    <NationCategory>\n" +
        category("text=\"" + longText + "\" icon=\"" + longIcon + "\"", manyTeams) +
        category("text=\"" + std::string(127, 't') + "\" icon=\"" + std::string(63, 'i') + "\"",
                 std::vector<std::string>(manyTeams.begin(), manyTeams.begin() + 128));
    // Numbers 2 to 59 bring the nation list to 60 rows. The ten league categories that follow
    // would make 70, so only 60 to 63 fit in the 64 rows.
    for (int k = 2; k < 60; ++k) nations += category("text=\"n" + std::to_string(k) + "\"", {});
    nations += "    </NationCategory>\n";
    std::string leagues = "    <LeagueCategory>\n";
    for (int k = 60; k < 70; ++k) leagues += category("text=\"l" + std::to_string(k) + "\"", {"7"});
    leagues += "    </LeagueCategory>\n";
    GameFolder game("exhibition-bounds");
    setUpModule(game, "ExhibitionCategorySelector", "exhibition.xml",
                exhibitionFile(nations + leagues));

    const Rows shown = categoriesShown(game);
    ASSERT_EQ(shown.size(), 64u);
    // Cut text keeps its first 127 characters and the team list its first 128 numbers, 1000 to
    // 1127.
    EXPECT_EQ(shown[0], (std::vector<std::string>{"0", "0", "128", teamList(1000, 128),
                                                  std::string(127, 'T'), std::string(63, 'I')}));
    EXPECT_EQ(shown[1], (std::vector<std::string>{"1", "0", "128", teamList(1000, 128),
                                                  std::string(127, 't'), std::string(63, 'i')}));
    EXPECT_EQ(shown[59], (std::vector<std::string>{"59", "0", "0", "", "n59", ""}));
    EXPECT_EQ(shown[60], (std::vector<std::string>{"60", "1", "1", "7", "l60", ""}));
    EXPECT_EQ(shown[63], (std::vector<std::string>{"63", "1", "1", "7", "l63", ""}));

    const std::string log = game.readFile("kelmora/log.txt");
    const std::string reports[] = {
        "the text of category 0 is longer than 127 bytes, cut",
        "the icon of category 0 is longer than 63 bytes, cut",
        "category 0 has more than 128 teams, the rest are not read",
        "more than 64 categories, the rest of LeagueCategory are not read",
    };
    for (const std::string& report : reports)
        EXPECT_TRUE(logHas(game, "ExhibitionCategorySelector: " + report)) << log;
    // The space after the 1 keeps the search from also matching a report about a row such as 12.
    for (const std::string& line : linesOf(log))
        EXPECT_EQ(line.find("category 1 "), std::string::npos) << "within bounds: " << line;
}

TEST(ExhibitionCategories, JumpStubsRunInPlaceInTheGamesModeCode) {
    GameFolder game("exhibition-mode");
    setUpModule(game, "ExhibitionCategorySelector", "exhibition.xml", exhibitionFile(""));
    // The captured value carries over from one command to the next within a run, so the order
    // matters: a substitute before any capture, a capture of 0x3000, two substitutes with that
    // value, one with 0, and a last pass through the mode code.
    const std::string commands =
        "exhibition-substitute 0 exhibition-mode 0x3000 exhibition-substitute 0x3000 "
        "exhibition-substitute 0x3000 exhibition-substitute 0 exhibition-mode 0x1006";
    const GameFolder::Run own = game.run("--no-plugin " + commands);
    const GameFolder::Run patched = game.run(commands);
    ASSERT_EQ(own.exitCode, 0) << own.errors;
    ASSERT_EQ(patched.exitCode, 0) << patched.errors;

    // ECX from [ESI + 0x17C]; EBP 1 after the mode site; the flags of "sub eax, 2".
    const std::string field = "ecx=17C0017C\tebp=";
    // 0x3000 - 0x1004 - 2 = 0x1FFA. Its low byte FA has six bits set, an even number, so the
    // parity flag (004) is on. 0x1006 ends at 0, which sets zero and parity, 044. The substitute
    // site is a plain load and leaves the flags alone.
    const std::vector<std::string> ownLines = {
        "exhibition-substitute\teax=00000000\t" + field + "0E0E0E0E\tflags=000",
        "exhibition-mode\teax=00001FFA\t" + field + "00000001\tflags=004",
        "exhibition-substitute\teax=00003000\t" + field + "0E0E0E0E\tflags=000",
        "exhibition-substitute\teax=00003000\t" + field + "0E0E0E0E\tflags=000",
        "exhibition-substitute\teax=00000000\t" + field + "0E0E0E0E\tflags=000",
        "exhibition-mode\teax=00000000\t" + field + "00000001\tflags=044",
    };
    // Only the three substituted results differ, 0x18F being 399. The mode lines stay the same, so
    // the stubs there must give the game's own EAX, EBP and flags.
    std::vector<std::string> patchedLines = ownLines;
    patchedLines[0] = "exhibition-substitute\teax=0000018F\t" + field + "0E0E0E0E\tflags=000";
    patchedLines[2] = "exhibition-substitute\teax=0000018F\t" + field + "0E0E0E0E\tflags=000";
    patchedLines[4] = "exhibition-substitute\teax=0000018F\t" + field + "0E0E0E0E\tflags=000";
    // Keeps the lines that begin with the prefix, since rfind from position 0 can match only at
    // the start. Other output of the run does not disturb the comparison.
    auto exhibitionLines = [](const std::string& output) {
        std::vector<std::string> lines;
        for (const std::string& line : linesOf(output))
            if (line.rfind("exhibition-", 0) == 0) lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(exhibitionLines(own.output), ownLines);
    // 0 before any capture gives 399; the captured 0x3000 gives 399 once; then 0 again.
    EXPECT_EQ(exhibitionLines(patched.output), patchedLines);
}
