// The files of the release package's kelmora folder, run through the real plug-in in the
// stand-in game: the commented configuration parses with everything off, and with its
// modules switched on every sample data file loads and reaches the game's tables.
#include "kelmora_version.h"
#include "support/game_folder.h"
#include "support/paths.h"
#include "support/text_lines.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string sampleFolder() { return testpaths::sourceDir() + "/dist/kelmora/samples"; }

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies every file of the package's kelmora folder into the game's kelmora folder.
void installSamples(const GameFolder& game) {
    int copied = 0;
    for (const auto& item : fs::directory_iterator(sampleFolder())) {
        if (!item.is_regular_file()) continue;
        const std::string name = item.path().filename().string();
        game.writeFile("kelmora/" + name, readWhole(item.path().string()));
        ++copied;
    }
    ASSERT_EQ(copied, 4) << "kelmora.xml and three data files expected in " << sampleFolder();
}

// Replaces every occurrence of from by to; the count must be as expected.
std::string replaceAll(std::string text, const std::string& from, const std::string& to,
                       int expectedCount) {
    int count = 0;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        ++count;
    }
    EXPECT_EQ(count, expectedCount) << "occurrences of " << from;
    return text;
}

// The attribute values of every entry element of a sample data file, in document order;
// every attribute must be shown in the sample.
std::vector<std::vector<std::string>> sampleEntries(const std::string& file,
                                                    const char* selector, const char* entry,
                                                    const std::vector<const char*>& attributes) {
    std::vector<std::vector<std::string>> entries;
    XmlDocument document;
    const std::string path = sampleFolder() + "/" + file;
    EXPECT_TRUE(document.load(path.c_str())) << path << ": " << document.errorText();
    if (!document.findElement("KELMORA") || !document.intoElement() ||
        !document.findElement(selector) || !document.intoElement()) {
        ADD_FAILURE() << path << " has no KELMORA/" << selector;
        return entries;
    }
    while (document.findElement(entry)) {
        std::vector<std::string> values;
        for (const char* attribute : attributes) {
            values.push_back(document.getAttribute(attribute));
            EXPECT_FALSE(values.back().empty())
                << file << ": entry " << entries.size() << " does not show " << attribute;
        }
        entries.push_back(values);
    }
    return entries;
}

// Row k of a game table (its number, then its fields) holds entry k of the sample, for
// every sample entry; the rows after them are the game's own.
void expectLeadingRows(const std::vector<std::vector<std::string>>& rows,
                       const std::vector<std::vector<std::string>>& entries, const char* what) {
    ASSERT_FALSE(entries.empty());
    ASSERT_LE(entries.size(), rows.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::vector<std::string> expectedRow = {std::to_string(k)};
        expectedRow.insert(expectedRow.end(), entries[k].begin(), entries[k].end());
        EXPECT_EQ(rows[k], expectedRow) << what << " " << k;
    }
}

struct SampleCategory {
    int kind;  // 0 nation, 1 league
    std::string text, icon, teams;  // teams: ids joined by commas
};

std::vector<SampleCategory> sampleCategories() {
    std::vector<SampleCategory> categories;
    XmlDocument document;
    const std::string path = sampleFolder() + "/exhibition.xml";
    EXPECT_TRUE(document.load(path.c_str())) << path << ": " << document.errorText();
    if (!document.findElement("KELMORA") || !document.intoElement() ||
        !document.findElement("ExhibitionCategorySelector") || !document.intoElement()) {
        ADD_FAILURE() << path << " has no KELMORA/ExhibitionCategorySelector";
        return categories;
    }
    const char* lists[] = {"NationCategory", "LeagueCategory"};
    for (int kind = 0; kind < 2; ++kind) {
        EXPECT_TRUE(document.findElement(lists[kind])) << "the sample shows " << lists[kind];
        document.intoElement();
        while (document.findElement("category")) {
            SampleCategory category{kind, document.getAttribute("text"),
                                    document.getAttribute("icon"), ""};
            document.intoElement();
            while (document.findElement("team"))
                category.teams += (category.teams.empty() ? "" : ",") + document.getData();
            document.outOfElement();
            EXPECT_FALSE(category.text.empty() || category.icon.empty() || category.teams.empty())
                << "exhibition.xml: every category shows text, icon and teams";
            categories.push_back(category);
        }
        document.outOfElement();
    }
    return categories;
}

} // namespace

TEST(KitSamples, ShippedConfigurationKeepsEverythingOff) {
    GameFolder game("kit-off");
    installSamples(game);
    GameFolder::Run run = game.run("");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(game.exists("kelmora/log.txt")) << "Log is off in the shipped configuration";
}

TEST(KitSamples, ShippedConfigurationParsesAndStartsNoModule) {
    GameFolder game("kit-log");
    installSamples(game);
    game.writeFile("kelmora/kelmora.xml",
                   replaceAll(game.readFile("kelmora/kelmora.xml"), "<Log>0</Log>",
                              "<Log>1</Log>", 1));
    GameFolder::Run run = game.run("");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Only the banner: the file parsed (or there would be no log) and no module is on.
    std::vector<std::string> lines = linesOf(game.readFile("kelmora/log.txt"));
    ASSERT_EQ(lines.size(), 1u) << game.readFile("kelmora/log.txt");
    EXPECT_EQ(lines[0].rfind("kelmora " KELMORA_VERSION_TEXT " ", 0), 0u) << lines[0];
}

TEST(KitSamples, SampleDataFilesLoadIntoTheGame) {
    GameFolder game("kit-on");
    installSamples(game);
    std::string config = game.readFile("kelmora/kelmora.xml");
    config = replaceAll(config, "<Log>0</Log>", "<Log>1</Log>", 1);
    config = replaceAll(config, "enable=\"0\"", "enable=\"1\"", 5);
    game.writeFile("kelmora/kelmora.xml", config);

    GameFolder::Run run = game.run("stadiums music categories");
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    // Every module on, every data file loaded, nothing cut or dropped.
    const std::string log = game.readFile("kelmora/log.txt");
    std::vector<std::string> lines = linesOf(log);
    ASSERT_FALSE(lines.empty()) << "no log.txt";
    lines.erase(lines.begin());  // the banner
    const std::vector<std::string> expected = {
        "Module(MusicSelector) is enable, " + game.pathOf("kelmora/music.xml") + " is loaded",
        "Module(StadiumSelector) is enable, " + game.pathOf("kelmora/stadium.xml") + " is loaded",
        "Module(LoadAfsHook) is enable",
        "Module(SpeedAdjust) is enable, ratio is 1.25",
        "Module(ExhibitionCategorySelector) is enable, " + game.pathOf("kelmora/exhibition.xml") +
            " is loaded",
    };
    EXPECT_EQ(lines, expected) << log;

    // The game's stadium table holds the sample stadiums, field for field.
    const std::vector<const char*> stadiumAttributes = {
        "licensed", "u2", "u3", "u4", "sod", "audience", "year", "name", "continent", "nation",
        "city"};
    auto stadiums = sampleEntries("stadium.xml", "StadiumSelector", "Stadium", stadiumAttributes);
    auto stadiumRows = rowsOf(run.output, "stadium");
    ASSERT_EQ(stadiumRows.size(), 24u) << run.output;
    expectLeadingRows(stadiumRows, stadiums, "stadium record");

    // The music list holds the sample entries.
    auto music = sampleEntries("music.xml", "MusicSelector", "Music", {"index", "name", "artist"});
    auto musicRows = rowsOf(run.output, "music");
    ASSERT_EQ(musicRows.size(), 47u) << run.output;
    expectLeadingRows(musicRows, music, "music entry");

    // The game's category lists are the sample's: nations first, then leagues.
    std::vector<SampleCategory> categories = sampleCategories();
    std::vector<std::vector<std::string>> expectedCalls;
    for (std::size_t row = 0; row < categories.size(); ++row) {
        const SampleCategory& category = categories[row];
        const std::size_t teamCount =
            category.teams.empty() ? 0 : 1 + std::count(category.teams.begin(),
                                                        category.teams.end(), ',');
        expectedCalls.push_back({std::to_string(row), std::to_string(category.kind),
                                 std::to_string(teamCount), category.teams, category.text,
                                 category.icon});
    }
    EXPECT_EQ(rowsOf(run.output, "category"), expectedCalls) << run.output;
}

// Every XML example of the user guide is a document that the plug-in's reader accepts.
TEST(KitGuide, XmlExamplesParse) {
    const std::string guide = readWhole(testpaths::sourceDir() + "/docs/user-guide.md");
    ASSERT_FALSE(guide.empty());
    const std::string open = "```xml\n", close = "```\n";
    int examples = 0;
    for (std::size_t at = guide.find(open); at != std::string::npos; at = guide.find(open, at)) {
        at += open.size();
        const std::size_t end = guide.find(close, at);
        ASSERT_NE(end, std::string::npos) << "unclosed example at byte " << at;
        const std::string example = guide.substr(at, end - at);
        XmlDocument document;
        EXPECT_TRUE(document.setDocument(example.c_str())) << document.errorText() << "\n" << example;
        EXPECT_TRUE(document.findElement("KELMORA")) << example;
        ++examples;
        at = end;
    }
    EXPECT_GE(examples, 4) << "the configuration and the three data files are shown";
}

// The element-text rule as the guide states it, against the plug-in's reader: without
// markup inside, the text is everything between the tags; with a comment, a processing
// instruction or a CDATA section inside, a piece that is only white space is dropped, any
// other piece is kept whole, CDATA as written.
TEST(KitGuide, TheElementTextRuleIsTheReadersOwn) {
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        {"1", "1"},
        {" 1 ", " 1 "},
        {"\n  1\n", "\n  1\n"},
        {"\n  <!-- on -->1", "1"},
        {"<!-- a -->1<!-- b -->", "1"},
        {"\n  <!-- on -->\n  1\n", "\n  1\n"},
        {"1 <!-- on -->", "1 "},
        {"1<!-- on -->\n  ", "1"},
        {"\t<?note?>\r\n1", "\r\n1"},
        {"  <![CDATA[ 1]]>  ", " 1"},
    };
    for (const auto& c : cases) {
        const std::string document = std::string("<KELMORA><Log>") + c.content + "</Log></KELMORA>";
        XmlDocument reader;
        ASSERT_TRUE(reader.setDocument(document.c_str())) << document;
        ASSERT_TRUE(reader.findElement("KELMORA") && reader.intoElement() && reader.findElement("Log")) << document;
        EXPECT_EQ(reader.getData(), c.text) << document;
    }
}

namespace {

// The guide's headings of levels 2 and 3 outside code blocks, with their anchors as the
// Markdown viewers make them (lower case, punctuation dropped, blanks as hyphens), and the
// line each stands on.
struct Heading {
    std::string title, anchor;
    int line = 0;
};

std::vector<Heading> guideHeadings(const std::vector<std::string>& lines) {
    std::vector<Heading> headings;
    bool code = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("```", 0) == 0) code = !code;
        if (code || (line.rfind("## ", 0) != 0 && line.rfind("### ", 0) != 0)) continue;
        Heading heading;
        heading.title = line.substr(line.find(' ') + 1);
        heading.line = static_cast<int>(i) + 1;
        for (char c : heading.title) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) || c == '_' || c == '-') heading.anchor += static_cast<char>(std::tolower(byte));
            else if (c == ' ') heading.anchor += '-';
        }
        headings.push_back(heading);
    }
    return headings;
}

std::vector<std::string> guideLines() {
    return linesOf(readWhole(testpaths::sourceDir() + "/docs/user-guide.md"));
}

} // namespace

// The contents link every section, and every link inside the guide leads to a section.
TEST(KitGuide, TheContentsLinkEverySectionAndEveryLinkHasItsSection) {
    const std::vector<std::string> lines = guideLines();
    const std::vector<Heading> headings = guideHeadings(lines);
    ASSERT_GT(headings.size(), 10u);
    std::string contents;
    bool inContents = false;
    for (const std::string& line : lines) {
        if (line.rfind("## ", 0) == 0) inContents = line == "## Contents";
        else if (inContents) contents += line + "\n";
    }
    ASSERT_FALSE(contents.empty()) << "no ## Contents section";
    std::vector<std::string> anchors;
    for (const Heading& heading : headings) {
        anchors.push_back(heading.anchor);
        if (heading.title == "Contents") continue;
        EXPECT_NE(contents.find("](#" + heading.anchor + ")"), std::string::npos)
            << "the contents do not link line " << heading.line << ": " << heading.title;
    }
    const std::string guide = readWhole(testpaths::sourceDir() + "/docs/user-guide.md");
    for (std::size_t at = guide.find("](#"); at != std::string::npos; at = guide.find("](#", at + 3)) {
        const std::size_t end = guide.find(')', at);
        ASSERT_NE(end, std::string::npos);
        const std::string anchor = guide.substr(at + 3, end - at - 3);
        EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end()) << "a link to #" << anchor
                                                                                    << " has no section";
    }
}

// The first screen takes a player from the zip to a game with a module on; upgrading and the
// modder's loop come next, the reference after them.
TEST(KitGuide, StartsWithPlayingThenUpgradingAndTheModdersLoopThenTheReference) {
    const std::vector<std::string> lines = guideLines();
    const std::vector<Heading> headings = guideHeadings(lines);
    ASSERT_FALSE(headings.empty());
    EXPECT_EQ(headings[0].title, "Quick start");
    EXPECT_LE(headings[0].line, 10) << "the quick start is on the first screen";
    auto lineOf = [&](const std::string& title) {
        for (const Heading& heading : headings)
            if (heading.title == title) return heading.line;
        ADD_FAILURE() << "no section " << title;
        return 0;
    };
    EXPECT_LT(lineOf("Quick start"), lineOf("Upgrading"));
    EXPECT_LT(lineOf("Upgrading"), lineOf("The modder's loop"));
    EXPECT_LT(lineOf("The modder's loop"), lineOf("Installing"));
    for (const char* reference : {"Loading the plug-in", "Log messages", "Limits at a glance"})
        EXPECT_LT(lineOf("A command prompt in the game folder"), lineOf(reference)) << reference;

    // The quick start's steps, in order, within its own lines: unpack, make the configuration
    // and check with the .bat, switch a module on, start through the launcher.
    std::string quickStart;
    for (int i = lineOf("Quick start"); i < lineOf("Upgrading") - 1; ++i) quickStart += lines[i] + "\n";
    EXPECT_LE(lineOf("Upgrading"), 40) << "the quick start fits a screen";
    std::size_t at = 0;
    for (const char* step : {"Unpack", "kelmora-check.bat", "enable=\"1\"", "kelmora-check.bat", "kelmora-run.exe"}) {
        const std::size_t found = quickStart.find(step, at);
        EXPECT_NE(found, std::string::npos) << "the quick start lacks, after the steps before it: " << step;
        if (found != std::string::npos) at = found + 1;
    }
}
