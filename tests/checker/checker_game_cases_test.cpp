// Game folders as modders leave them, each run through the stand-in game and through the
// checker: the bytes the game reads (the replacement whole or the archive's entry whole),
// the plug-in's log lines, and the checker's verdict and exit code on the same folder.
#include "checker_game.h"
#include "support/wide_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <sstream>

namespace {

std::string afsConfiguration() {
    return configuration("<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>patches</PatchFolder></Module>\n");
}

// Entry e of archiveBytes(16): 100 + e bytes of one letter.
std::string entryBytes(unsigned e) { return std::string(100 + e, static_cast<char>('a' + e)); }

const std::string replacement = "the replacement, 23 byte";  // 24 bytes

// What one case produced. The checker's lines have GAME for the folder's path, while log keeps the
// path as the plug-in wrote it; expectations on log therefore build full paths with pathOf.
struct Outcome {
    CheckResult checked;
    GameFolder::Run run;
    Lines log;
};

struct GameCase {
    const char* name;
    std::function<void(const CheckerGame&)> setUp;
    // The 3 given to load-archive is the number by which read names the archive again; read then
    // takes the entry's number and the file its bytes go to.
    const char* commands;  // for the stand-in
    // Checks what the game read and logged and what the checker said.
    std::function<void(const CheckerGame&, const Outcome&)> expect;
    // Runs the checker while the stand-in is not running yet (the folder as the game finds
    // it); false: after the game, on the folder as it left it.
    bool checkFirst = true;
};

} // namespace

// Each case starts from the same folder, an archive of 16 entries with AFSPatch on, which setUp
// then changes. The game and the checker both run on it, and expect compares the two.
TEST(CheckerGameCases, TheGameGetsWholeBytesAndTheCheckerSaysWhat) {
    const std::string folder = "kelmora/patches/sample.afs/";
    // Shared by reference with the setUp functions that keep a file open; the loop resets it
    // before each case and closes it after the game has run.
    HANDLE held = INVALID_HANDLE_VALUE;
    const GameCase cases[] = {
        {"a name outside the ANSI code page",
         [&](const CheckerGame& game) {
             game.folder().makeFolder(folder);
             // The name holds letters that the Western European code page lacks, so it is written
             // through the wide-character path. The literal is split before "d", a hex digit that
             // would otherwise join \xB3.
             writeWideFile(wideOf(game.folder().pathOf(folder + "\xC5\x81\xC3\xB3" "d\xC5\xBA_1.bin")), replacement);
         },
         "load-archive 3 img\\sample.afs read 3 1 out1.bin",
         [&](const CheckerGame& game, const Outcome& got) {
             EXPECT_EQ(game.folder().readFile("out1.bin"), entryBytes(1));
             // Only the name's end is compared, so the expected text does not depend on how the
             // letters before it are shown.
             EXPECT_TRUE(hasLineWith(got.log, "_1.bin not taken: its name does not survive the ANSI code page"));
             EXPECT_TRUE(hasLineWith(got.checked.lines, "_1.bin: not taken: its name does not survive the ANSI "
                                                         "code page"));
             EXPECT_EQ(got.checked.exitCode, 1);
         }},
        {"a replacement held open for writing by an editor",
         [&](const CheckerGame& game) {
             game.write(folder + "crowd_1.bin", replacement);
             // The share mode lets others open the file for reading, but only if they in turn
             // allow writing, because this handle has write access.
             held = CreateFileA(game.folder().pathOf(folder + "crowd_1.bin").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         "load-archive 3 img\\sample.afs read 3 1 out1.bin",
         [&](const CheckerGame& game, const Outcome& got) {
             // Held for writing: still being written, so the archive's entry is read whole.
             EXPECT_EQ(game.folder().readFile("out1.bin"), entryBytes(1));
             // The file is taken up when the archive loads, and only the later request falls back
             // to the archive, so both log lines are expected.
             EXPECT_TRUE(hasLineWith(got.log, "Init patch file " + game.folder().pathOf(folder + "crowd_1.bin")));
             EXPECT_TRUE(hasLineWith(got.log, "AfsTrace: " + game.folder().pathOf(folder + "crowd_1.bin") +
                                                  " is being written, the archive's entry is read"));
             EXPECT_TRUE(hasLineWith(got.checked.lines, "crowd_1.bin: not taken: it is being written, the archive's "
                                                         "entry is read until the program writing it closes it"));
             EXPECT_EQ(got.checked.exitCode, 1);
         }},
        {"a replacement locked by another program",
         [&](const CheckerGame& game) {
             game.write(folder + "crowd_1.bin", replacement);
             // Share mode 0 makes any other open for reading fail with error 32, the sharing
             // violation, though this handle itself only reads.
             held = CreateFileA(game.folder().pathOf(folder + "crowd_1.bin").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
         },
         "load-archive 3 img\\sample.afs read 3 1 out1.bin",
         [&](const CheckerGame& game, const Outcome& got) {
             EXPECT_EQ(game.folder().readFile("out1.bin"), entryBytes(1));
             EXPECT_TRUE(hasLineWith(got.log, "crowd_1.bin (error 32), the archive's entry is read: another program "
                                              "holds it: close the program that holds it"));
             EXPECT_TRUE(hasLineWith(got.checked.lines, "crowd_1.bin: not taken: it cannot be opened for reading "
                                                         "while others may read and delete it (error 32"));
             EXPECT_EQ(got.checked.exitCode, 1);
         }},
        {"a replacement shrunk after the archive was loaded",
         [&](const CheckerGame& game) { game.write(folder + "crowd_1.bin", replacement); },
         "load-archive 3 img\\sample.afs cut-file kelmora\\patches\\sample.afs\\crowd_1.bin 5 read 3 1 out1.bin",
         [&](const CheckerGame& game, const Outcome& got) {
             // The request takes the file as it is then: its first 5 bytes, whole.
             EXPECT_EQ(game.folder().readFile("out1.bin"), replacement.substr(0, 5));
             // The 24 is the size before cut-file, the 5 the size when entry 1 is requested.
             EXPECT_TRUE(hasLineWith(got.log, "crowd_1.bin changed in size: 5 bytes, was 24"));
             // The checker sees the folder as the next load will: the file of 5 bytes.
             EXPECT_TRUE(hasLineWith(got.checked.lines, "entry 1: crowd_1.bin, 5 bytes"));
             // The false below puts the check after the game; a check made first would have
             // reported 24 bytes.
             EXPECT_EQ(got.checked.exitCode, 0);
         },
         false},
        {"a replacement deleted after the archive was loaded",
         [&](const CheckerGame& game) { game.write(folder + "big_1.bin", std::string(5u << 20, 'r')); },
         "load-archive 3 img\\sample.afs delete-file kelmora\\patches\\sample.afs\\big_1.bin read 3 1 out1.bin "
         "read 3 2 out2.bin",
         [&](const CheckerGame& game, const Outcome& got) {
             EXPECT_EQ(game.folder().readFile("out1.bin"), entryBytes(1));
             // Entry 2 has no replacement. Reading it after the deleted one shows that the archive
             // still gives 102 times 'c' there.
             EXPECT_EQ(game.folder().readFile("out2.bin"), entryBytes(2));
             EXPECT_TRUE(hasLineWith(got.log, "AfsTrace: sample.afs:1 given back: the archive's entry is read"));
             // A deleted file must be given back without a failed attempt to open it showing in
             // the log.
             EXPECT_FALSE(hasLineWith(got.log, "AfsTrace: Cannot open"));
             // 5 << 20 is 5242880. The checker ran before the game deleted the file, so it still
             // lists it and finds no problem.
             EXPECT_TRUE(hasLineWith(got.checked.lines, "entry 1: big_1.bin, 5242880 bytes"));
             EXPECT_EQ(got.checked.exitCode, 0);
         }},
        {"a numeric reference above U+FFFF",
         [&](const CheckerGame& game) {
             // Replaces the kelmora.xml that the loop wrote before setUp, so StadiumSelector is
             // the only module entry here.
             game.write("kelmora/kelmora.xml", configuration(moduleEntry("StadiumSelector", "stadium.xml")));
             game.write("kelmora/stadium.xml", dataFile("StadiumSelector", "<Stadium name=\"&#x1F600; Park\"/>\n"));
         },
         "stadiums",
         [&](const CheckerGame&, const Outcome& got) {
             // U+1F600 takes four bytes in UTF-8. The tabs on both sides make sure the whole name
             // matches and not just a part of it.
             EXPECT_TRUE(hasLineWith(textLines(got.run.output), "\t\xF0\x9F\x98\x80 Park\t"));
             EXPECT_TRUE(hasLineWith(got.checked.lines, "stadium 0: name \"\xF0\x9F\x98\x80 Park\""));
             EXPECT_EQ(got.checked.exitCode, 0);
         }},
        {"numeric references with a sign, a blank, a 0x or a letter among the digits, and leading zeros",
         [&](const CheckerGame& game) {
             game.write("kelmora/kelmora.xml", configuration(moduleEntry("StadiumSelector", "stadium.xml")));
             // The six references before the bar are malformed and must stay as text. The two
             // after it are valid despite their zeros: hex 41 is 65, 'A', and 66 is 'B'.
             game.write("kelmora/stadium.xml",
                        dataFile("StadiumSelector", "<Stadium name=\"&#-23;&#-1;&#x-41;&# 65;&#x0x41;&#65abc;|"
                                                    "&#x00000041;&#0000000066;\"/>\n"));
         },
         "stadiums",
         [&](const CheckerGame&, const Outcome& got) {
             // Kept as written, never a byte the game was not given in the file.
             const std::string name = "&#-23;&#-1;&#x-41;&# 65;&#x0x41;&#65abc;|AB";
             EXPECT_TRUE(hasLineWith(textLines(got.run.output), "\t" + name + "\t")) << got.run.output;
             EXPECT_TRUE(hasLineWith(got.checked.lines, "stadium 0: name \"" + name + "\""))
                 << ::testing::PrintToString(got.checked.lines);
             EXPECT_EQ(got.checked.exitCode, 0);
         }},
        {"a ratio beyond single precision",
         [&](const CheckerGame& game) {
             // The largest float is about 3.4e38, so 1e40 fits a double but not single precision.
             game.write("kelmora/kelmora.xml", configuration("<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"1e40\"/>\n"));
         },
         "qpc",
         [&](const CheckerGame&, const Outcome& got) {
             // The clock runs on unchanged: the reading through the import is the system's own.
             const Lines rows = textLines(got.run.output);
             // Guards rows[0]. Inside this lambda a failed ASSERT leaves only the lambda, not the
             // test.
             ASSERT_EQ(rows.size(), 1u);
             std::istringstream row(rows[0]);
             std::string kind;
             long long frequency = 0, imported = 0, direct = 0;
             row >> kind >> frequency >> imported >> direct;
             // A row that cannot be parsed leaves the numbers at 0, and 0 <= 0 would pass the next
             // check; this one catches it.
             EXPECT_GT(imported, 0);
             EXPECT_LE(imported, direct);
             EXPECT_TRUE(hasLineWith(got.log, "Module(SpeedAdjust) is enable, ratio is 1e40"));
             EXPECT_TRUE(hasLineWith(got.checked.lines, "ratio \"1e40\" takes effect as 1"));
             EXPECT_EQ(got.checked.exitCode, 1);
         }},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-game-case");
        game.write("kelmora/kelmora.xml", afsConfiguration());
        game.write("img/sample.afs", archiveBytes(16));
        // Without the reset, a case that holds no file would close the previous case's handle a
        // second time.
        held = INVALID_HANDLE_VALUE;
        c.setUp(game);
        Outcome got;
        // Runs while held is still open, so the checker meets the same lock as the game does.
        if (c.checkFirst) got.checked = game.listing();
        got.run = game.folder().run(c.commands);
        // Closed only after the game has ended, or the replacement could be read after all, and
        // before the ASSERT below, which leaves the whole test when it fails.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (!c.checkFirst) got.checked = game.listing();
        ASSERT_EQ(got.run.exitCode, 0) << got.run.errors;
        got.log = textLines(game.folder().readFile("kelmora/log.txt"));
        c.expect(game, got);
    }
}

// The game folder's own name holds letters the ANSI code page lacks ("Игры\PES 2010 Édition").
TEST(CheckerGameCases, AGameFolderNamedOutsideTheCodePageIsUsedByItsShortForm) {
    CheckerGame game("check-game-wide");
    const std::wstring folder = makeWideGameFolder(game, replacement);
    ASSERT_FALSE(folder.empty());
    // The short form is needed twice: in wide characters for the command line, and in the ANSI
    // code page for the text expected in the log and the output.
    wchar_t shortForm[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH), 0u);
    const std::string shortAnsi = shortAnsiPath(folder);

    // The program's path is quoted because the folder's name holds blanks. runWide's output does
    // not pass through linesOf, so paths appear in it in full and not as GAME.
    const GameFolder::Run checked = game.folder().runWide(L"\"" + folder + L"\\kelmora-check.exe\" --list", folder);
    // The game runs by its long name, in its folder; its loader hands it the plug-in by the
    // short one.
    const GameFolder::Run run =
        game.folder().runWide(L"\"" + folder + L"\\standin.exe\" --plugin \"" + shortForm +
                                  L"\\kelmora.dll\" load-archive 3 img\\sample.afs read 3 1 out1.bin",
                              folder);
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.output;

    // The 24 bytes of crowd_1.bin and not the archive's 101 times 'b': the replacement was found
    // despite the folder's name.
    EXPECT_EQ(widefiles::read(folder + L"\\out1.bin"), replacement);
    const Lines log = textLines(widefiles::read(folder + L"\\kelmora\\log.txt"));
    EXPECT_TRUE(hasLineWith(log, "Init patch file " + shortAnsi + "\\kelmora\\patches\\sample.afs\\crowd_1.bin"))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(hasLineWith(textLines(checked.output), "game folder: " + shortAnsi + " (the short form of "))
        << checked.output;
    EXPECT_TRUE(hasLineWith(textLines(checked.output), "entry 1: crowd_1.bin, 24 bytes")) << checked.output;
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}
