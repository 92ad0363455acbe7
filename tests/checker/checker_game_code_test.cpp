// The checker on the game's executable: a game folder holding the stand-in game, as built,
// with a byte changed at the file position of a site, or cut short; and a file that is no
// executable, named with --exe.
#include "checker_game.h"
#include "patch/host.h"
#include "support/host_address_text.h"
#include "support/refused_layouts.h"
#include "support/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The position in an executable's bytes of a host address, through its section headers.
std::size_t filePositionOf(const std::string& image, host::Address address) {
    // The headers are read in place and without bounds checks, so the image must be a whole PE32
    // file.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    // Unsigned: an address below the image base wraps to a large number, which then falls in no
    // section.
    const std::uint32_t relative = address - nt->OptionalHeader.ImageBase;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // The bound is the size in the file, not in memory, because a section's uninitialised tail
        // has no bytes to change. With a section at 0x1000 of 0x400 file bytes, 0x1010 lies 0x10
        // past the section's file start and 0x1400 is outside.
        if (relative >= section->VirtualAddress && relative < section->VirtualAddress + section->SizeOfRawData)
            return section->PointerToRawData + (relative - section->VirtualAddress);
    }
    // Marks the test as failed but lets it run on, so the caller gets position 0 and changes the
    // first byte of its copy.
    ADD_FAILURE() << "no file bytes at " << std::hex << address;
    return 0;
}

// A game folder that checks clean but for its executable: both patching modules on.
void writeCleanGame(const CheckerGame& game, bool exhibition = true) {
    // The archive and exhibition.xml are written even when the exhibition module is left out, so
    // the two forms of the folder differ only in kelmora.xml.
    game.write("img/sample.afs", archiveBytes(4));
    game.write("kelmora/exhibition.xml", dataFile("ExhibitionCategorySelector", ""));
    game.write("kelmora/kelmora.xml",
               configuration("<Module name=\"AFSPatch\" enable=\"1\"/>\n" +
                             (exhibition ? moduleEntry("ExhibitionCategorySelector", "exhibition.xml") : "")));
}

TEST(CheckerGameCode, TheStandInGameIsTheBuild) {
    CheckerGame game("check-code-build");
    writeCleanGame(game);
    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(linesStarting(result.lines, "game executable"), Lines{"game executable: GAME\\standin.exe"});
    EXPECT_EQ(linesStarting(result.lines, "AFSPatch: the game's code"),
              Lines{"AFSPatch: the game's code is the build kelmora is made for"});
    EXPECT_EQ(linesStarting(result.lines, "ExhibitionCategorySelector: the game's code"),
              Lines{"ExhibitionCategorySelector: the game's code is the build kelmora is made for"});
}

// Unpacked into a folder of its own (Windows' "Extract All" proposes one), kelmora lies
// where no game reads it: the check of a first install says so plainly, whatever else it
// makes or finds there. A game executable kelmora does not recognise is named differently.
TEST(CheckerGameCode, AFolderThatHoldsNoGameIsAProblem) {
    const std::string noGame =
        "problem: GAME: this folder holds no game: no program in it but kelmora's own, and the game reads "
        "only the kelmora folder beside its own executable: unpack kelmora into the game's folder (the one "
        "that holds pes2010.exe)";
    const std::string unknownGame =
        "problem: GAME: no program in this folder holds the game's code (found: setup.exe): "
        "if this is the game's folder, name its executable with --exe FILE; if not, unpack kelmora into the "
        "game's folder (the one that holds pes2010.exe)";
    const struct {
        const char* name;
        bool otherProgram;   // a program that is not the game beside kelmora's own
        const char* problem;
    } cases[] = {
        {"kelmora's own programs alone", false, noGame.c_str()},
        {"another program, none with the game's code", true, unknownGame.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-no-game");
        game.folder().removeFile("standin.exe");
        std::filesystem::copy_file(testpaths::launcherExe(), game.folder().pathOf("kelmora-run.exe"));
        game.write("kelmora/samples/kelmora.xml", configuration(""));
        // A program, but one whose image does not reach the game's places.
        if (c.otherProgram)
            std::filesystem::copy_file(testpaths::launcherExe(), game.folder().pathOf("setup.exe"));
        const CheckResult result = game.check("--setup");
        EXPECT_EQ(linesStarting(result.lines, "problem: GAME:"), Lines{c.problem});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.lines.back().find("1 problem: "), std::string::npos) << result.lines.back();
    }
}

struct ChangedSite {
    const char* name;
    host::Address address;
    std::uint8_t value;
    std::string problem;
};

TEST(CheckerGameCode, AByteChangedAtASiteNamesItAndFails) {
    const ChangedSite cases[] = {
        {"the load site", HOST_LOAD_AFS_SITE + 6, 0x02,
         "problem: GAME\\standin.exe: AFSPatch: the game's code at " + hostAddressText(HOST_LOAD_AFS_SITE) +
             " is 89 34 9D 60 18 A2 02, kelmora expects 89 34 9D 60 18 A2 01 (another build of the game); "
             "kelmora will patch nothing of this module"},
        {"the substitution site", HOST_SUBSTITUTE_SITE, 0xE9,
         "problem: GAME\\standin.exe: ExhibitionCategorySelector: the game's code at " +
             hostAddressText(HOST_SUBSTITUTE_SITE) +
             " is E9 8E 7C 01 00 00, kelmora expects 8B 8E 7C 01 00 00 (another program has already "
             "patched this place); kelmora will patch nothing of this module"},
    };
    for (const ChangedSite& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-code-changed");
        writeCleanGame(game);
        std::string image = game.folder().readFile("standin.exe");
        image[filePositionOf(image, c.address)] = static_cast<char>(c.value);
        game.write("standin.exe", image);
        const CheckResult quiet = game.problems();
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_EQ(quiet.lines, Lines{c.problem});
    }
}

TEST(CheckerGameCode, AModuleThatIsOffDoesNotFail) {
    CheckerGame game("check-code-off");
    writeCleanGame(game, false);
    std::string image = game.folder().readFile("standin.exe");
    image[filePositionOf(image, HOST_CAPTURE_SITE)] = 0x00;
    game.write("standin.exe", image);
    const CheckResult result = game.listing();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const Lines exhibition = linesStarting(
        result.lines, "ExhibitionCategorySelector: the game's code at " + hostAddressText(HOST_CAPTURE_SITE));
    ASSERT_EQ(exhibition.size(), 1u);
    EXPECT_NE(exhibition[0].find("(the module is off)"), std::string::npos) << exhibition[0];
}

// The places of a module whose code kelmora knows only in part: said in plain words for a
// module that is on, with their addresses in the full listing only; nothing for one that is off.
TEST(CheckerGameCode, PlacesKnownOnlyInPartAreSaidInPlainWordsForAModuleThatIsOn) {
    const std::string plain =
        "ExhibitionCategorySelector: at 4 of the places it changes, kelmora does not know the game's code in "
        "full; it looked there only for another program's changes, and found none";
    const std::string addresses = "ExhibitionCategorySelector: " + hostAddressText(HOST_NATION_LIST_SITE) + ", " +
                                  hostAddressText(HOST_LEAGUE_LIST_SITE) + ", " + hostAddressText(HOST_MODE_SITE) +
                                  " and " + hostAddressText(HOST_EXHIBITION_NOP_RANGE) +
                                  " compared only this far: no other program's jump or call there (kelmora does "
                                  "not know the game's code there in full)";
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        CheckerGame game("check-code-in-part");
        writeCleanGame(game, on);
        const Lines summary = game.check().lines;
        const Lines listing = game.listing().lines;
        const std::string verdict = "ExhibitionCategorySelector: the game's code is the build kelmora is made for";
        const Lines summed = on ? Lines{verdict, plain} : Lines{verdict};
        const Lines listed = on ? Lines{verdict, plain, addresses} : Lines{verdict};
        EXPECT_EQ(linesStarting(summary, "ExhibitionCategorySelector: "), summed);
        EXPECT_FALSE(hasLineWith(summary, "compared only this far"));
        EXPECT_EQ(linesStarting(listing, "ExhibitionCategorySelector: "), listed);
    }
}

TEST(CheckerGameCode, AFileThatIsNoWholeExecutableGetsAClearLine) {
    struct BadFile {
        const char* name;
        std::size_t keep;  // bytes of standin.exe kept; 0: a text file
        const char* problem;
    };
    const BadFile cases[] = {
        {"cut after its headers", 0x1000, "is truncated: section"},
        {"cut inside its headers", 0x100, "is truncated"},
        {"a text file", 0, "is not a PE32 image"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-code-bad");
        writeCleanGame(game);
        const std::string image = game.folder().readFile("standin.exe");
        game.write("game.exe", c.keep ? image.substr(0, c.keep) : std::string("not a program\r\n"));
        const CheckResult quiet = game.problems("--exe game.exe");
        EXPECT_EQ(quiet.exitCode, 1);
        ASSERT_EQ(quiet.lines.size(), 1u) << quiet.errors;
        EXPECT_EQ(quiet.lines[0].rfind("problem: game.exe: the file ", 0), 0u) << quiet.lines[0];
        EXPECT_NE(quiet.lines[0].find(c.problem), std::string::npos) << quiet.lines[0];
        EXPECT_NE(quiet.lines[0].find("cannot be checked"), std::string::npos) << quiet.lines[0];
    }
}

// A file that Windows refuses to load is no game, whatever its sections hold; one that it maps
// with no sections holds no code at the game's places.
TEST(CheckerGameCode, AFileThatWindowsCannotLoadIsNoGame) {
    CheckerGame game("check-code-layout");
    writeCleanGame(game);
    const std::string image = game.folder().readFile("standin.exe");
    game.write("standin.exe", withMisalignedSection(image));
    const CheckResult result = game.listing();
    EXPECT_EQ(linesStarting(result.lines, "game executable"),
              Lines{"game executable: none in GAME holds code at the game's addresses (name it with --exe FILE)"});
    const CheckResult named = game.problems("--exe standin.exe");
    EXPECT_EQ(named.exitCode, 1);
    ASSERT_EQ(named.lines.size(), 1u) << named.errors;
    EXPECT_EQ(named.lines[0].rfind("problem: standin.exe: the file is not a PE32 image that Windows can load "
                                   "(section ", 0),
              0u)
        << named.lines[0];

    game.write("standin.exe", withoutSections(image));
    const CheckResult bare = game.problems("--exe standin.exe");
    EXPECT_EQ(bare.exitCode, 1);
    ASSERT_EQ(bare.lines.size(), 2u) << bare.errors;
    for (const std::string& line : bare.lines) {
        EXPECT_EQ(line.find("not a PE32 image"), std::string::npos) << line;
        EXPECT_NE(line.find("(the image has no sections); kelmora will patch nothing of this module"),
                  std::string::npos)
            << line;
    }
}

} // namespace
