// A kelmora.xml saved in UTF-8 or in the ANSI code page, naming a patch folder and a data
// file with letters beyond ASCII: the game, through the stand-in with the real plug-in,
// reads the folder and the file the text names, the log names them, and the checker names
// the encoding it read and says the same of each path.
#include "checker_game.h"

#include <gtest/gtest.h>
#include <windows.h>


namespace {

const std::string replacement = "the replacement, 23 byte";  // 24 bytes

// Writes the file of a wide path, with the folders on the way to it.
void writeWideCreating(const std::wstring& path, const std::string& bytes) {
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    writeWideFile(path, bytes);
}

// kelmora.xml: AFSPatch with the PatchFolder texts and StadiumSelector with the file, each
// text already in the bytes of the file's encoding; prolog goes before the root.
std::string configurationWith(const std::string& prolog, const std::vector<std::string>& folders,
                              const std::string& file) {
    std::string afs = "<Module name=\"AFSPatch\" enable=\"1\">";
    for (const std::string& folder : folders) afs += "<PatchFolder>" + folder + "</PatchFolder>";
    return prolog + configuration(afs + "</Module>\n" + moduleEntry("StadiumSelector", file));
}

void writeGame(const CheckerGame& game) {
    game.write("img/sample.afs", archiveBytes(16));
}

std::string stadiumFile() { return dataFile("StadiumSelector", "<Stadium name=\"Kelmora Park\"/>"); }

struct Outcome {
    CheckResult checked;
    GameFolder::Run run;
    Lines log;
};

Outcome runBoth(const CheckerGame& game) {
    Outcome got;
    got.checked = game.listing();
    got.run = game.folder().run("load-archive 3 img\\sample.afs read 3 1 out1.bin stadiums");
    got.log = textLines(game.folder().readFile("kelmora/log.txt"));
    return got;
}

} // namespace

// "Estádios" holds in the Western European code page: written in UTF-8 it must be read as
// UTF-8, written in that code page as the code page, however the file declares itself.
TEST(CheckerEncoding, AFolderAndAFileNamedBeyondAsciiAreFoundInEveryEncoding) {
    const std::string codePage = "paths and file names read in the ANSI code page (" + std::to_string(GetACP()) + "): ";
    const std::string utf8 = "Est\xC3\xA1" "dios";
    const std::string ansi = "Est\xE1" "dios";
    const struct {
        const char* name;
        std::string prolog;
        std::string text;  // Estádios in the file's bytes
        std::string encodingLine;
        bool warned;
    } cases[] = {
        {"declares UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", utf8,
         "paths and file names read in UTF-8: it declares encoding=\"utf-8\"", false},
        {"a byte-order mark", "\xEF\xBB\xBF", utf8, "paths and file names read in UTF-8: it starts with a UTF-8 "
         "byte-order mark", false},
        {"a byte-order mark and a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", utf8,
         "paths and file names read in UTF-8: it starts with a UTF-8 byte-order mark", false},
        {"no declaration, UTF-8 bytes", "", utf8,
         "paths and file names read in UTF-8: it declares no encoding and its bytes are UTF-8", false},
        {"no declaration, ANSI bytes", "", ansi,
         codePage + "it declares no encoding and its bytes are not UTF-8", false},
        {"declares windows-1252", "<?xml version='1.0' encoding='windows-1252'?>\n", ansi,
         codePage + "it declares encoding=\"windows-1252\"", false},
        {"declares UTF-8, saved as ANSI", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", ansi,
         codePage + "it declares encoding=\"utf-8\", but its bytes are not UTF-8 (saved as ANSI)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-encoding");
        writeGame(game);
        writeWideCreating(wideOf(game.folder().pathOf("kelmora/" + utf8 + "/sample.afs/crowd_1.bin")), replacement);
        writeWideCreating(wideOf(game.folder().pathOf("kelmora/" + utf8 + ".xml")), stadiumFile());
        game.write("kelmora/kelmora.xml", configurationWith(c.prolog, {c.text}, c.text + ".xml"));

        const Outcome got = runBoth(game);
        ASSERT_EQ(got.run.exitCode, 0) << got.run.errors;
        EXPECT_EQ(game.folder().readFile("out1.bin"), replacement);
        EXPECT_TRUE(hasLineWith(textLines(got.run.output), "\tKelmora Park\t")) << got.run.output;
        const std::string folder = game.folder().pathOf("kelmora/" + ansi);
        EXPECT_TRUE(hasLineWith(got.log, "Init patch file " + folder + "\\sample.afs\\crowd_1.bin"))
            << ::testing::PrintToString(got.log);
        EXPECT_TRUE(hasLineWith(got.log, "Module(StadiumSelector) is enable, " + folder + ".xml is loaded"))
            << ::testing::PrintToString(got.log);

        const Lines& lines = got.checked.lines;
        EXPECT_EQ(linesStarting(lines, "paths and file names read in "), Lines{c.encodingLine})
            << ::testing::PrintToString(lines);
        EXPECT_TRUE(hasLineWith(lines, "    PatchFolder 1: \"" + ansi + "\" -> GAME\\kelmora\\" + ansi))
            << ::testing::PrintToString(lines);
        EXPECT_TRUE(hasLineWith(lines, "    file: GAME\\kelmora\\" + ansi + ".xml (exists, loads)"))
            << ::testing::PrintToString(lines);
        EXPECT_TRUE(hasLineWith(lines, "entry 1: crowd_1.bin, 24 bytes")) << ::testing::PrintToString(lines);
        EXPECT_EQ(linesStarting(lines, "warning: ").size(), c.warned ? 1u : 0u) << ::testing::PrintToString(lines);
        EXPECT_EQ(got.checked.exitCode, 0) << ::testing::PrintToString(lines);
    }
}

// Names the ANSI code page lacks, in a UTF-8 file: the data file is opened by its wide name,
// a patch folder by its short name, and a folder with neither is named as out of reach.
TEST(CheckerEncoding, NamesOutsideTheCodePageAreReachedByTheirWideOrShortNames) {
    const std::string games = "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";                     // Игры
    const std::string missing = "\xD0\x9D\xD0\xB5\xD1\x82";                           // Нет
    const std::string stadium = "\xD0\xA1\xD1\x82\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE\xD0\xBD";  // Стадион
    CheckerGame game("check-encoding-wide");
    writeGame(game);
    const std::wstring folder = wideOf(game.folder().pathOf("kelmora/" + games));
    writeWideCreating(folder + L"\\sample.afs\\crowd_1.bin", replacement);
    writeWideCreating(wideOf(game.folder().pathOf("kelmora/" + stadium + ".xml")), stadiumFile());
    game.write("kelmora/kelmora.xml",
               configurationWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", {missing, games}, stadium + ".xml"));
    const std::string shortFolder = shortAnsiPath(folder);
    ASSERT_FALSE(shortFolder.empty());
    ASSERT_EQ(shortFolder.find('?'), std::string::npos) << shortFolder;

    const Outcome got = runBoth(game);
    ASSERT_EQ(got.run.exitCode, 0) << got.run.errors;
    EXPECT_EQ(game.folder().readFile("out1.bin"), replacement);
    EXPECT_TRUE(hasLineWith(textLines(got.run.output), "\tKelmora Park\t")) << got.run.output;
    const std::string unreachable = "PatchFolder ??? cannot be reached: its name has characters the ANSI code page "
                                    "lacks, and it has no short name; it is not searched";
    EXPECT_TRUE(hasLineWith(got.log, unreachable)) << ::testing::PrintToString(got.log);
    EXPECT_TRUE(hasLineWith(got.log, "Init patch file " + shortFolder + "\\sample.afs\\crowd_1.bin"))
        << ::testing::PrintToString(got.log);
    EXPECT_TRUE(hasLineWith(got.log, "Module(StadiumSelector) is enable, " + game.folder().pathOf("kelmora/") +
                                         "???????.xml is loaded"))
        << ::testing::PrintToString(got.log);

    const Lines& lines = got.checked.lines;
    // The checker writes GAME for the game folder's path where it stands whole.
    const std::string& gamePath = game.folder().path();
    const std::string shortShown =
        shortFolder.rfind(gamePath, 0) == 0 ? "GAME" + shortFolder.substr(gamePath.size()) : shortFolder;
    EXPECT_TRUE(hasLineWith(lines, "    PatchFolder 1: \"???\" (cannot be reached)")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(hasLineWith(lines, "    PatchFolder 2: \"????\" -> " + shortShown + " (its short name)"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(hasLineWith(lines, "entry 1: crowd_1.bin, 24 bytes")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(hasLineWith(lines, "    file: GAME\\kelmora\\???????.xml (exists, loads)"))
        << ::testing::PrintToString(lines);
    const Lines problems = linesStarting(lines, "problem: ");
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(problems[0].find("PatchFolder 1: \"???\" cannot be reached: its name has characters the ANSI code "
                               "page lacks, and it has no short name"),
              std::string::npos)
        << problems[0];
    EXPECT_EQ(got.checked.exitCode, 1);
}
