// Other builds of the game, made with the stand-in's --host-bytes: a module whose sites
// differ writes nothing (its sites read back as without the plug-in) and says where and
// what in one log line; the modules that are not concerned start as always.
#include "support/game_folder.h"
#include "support/scaled_counter.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const archiveSites[] = {"0x5FC72B", "0xF93542", "0x5EC9B9", "0x5EECE2", "0x5EEF0F",
                                    "0xF93317", "0x5E92C6", "0x5E9301", "0x5EED68", "0x5E9E14"};
const char* const exhibitionSites[] = {"0x579F07", "0x579F12", "0x57A161", "0xFDA0B4", "0xFDA173"};
// The exhibition module's no-operation range and six 16-bit values, as dump shows them.
const char* const exhibitionDumps =
    " dump 0x851458 26 dump 0x579EC1 2 dump 0x579EF8 2 dump 0x579FC5 2 dump 0x579FF7 2"
    " dump 0x57A133 2 dump 0x57A08B 2";

const char configurationText[] =
    "<KELMORA>\n"
    "  <Configuration>\n"
    "    <Debug><Log>1</Log></Debug>\n"
    "    <Modules>\n"
    "      <Module name=\"AFSPatch\" enable=\"1\"/>\n"
    "      <Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2\"/>\n"
    "      <Module name=\"ExhibitionCategorySelector\" enable=\"1\" file=\"exhibition.xml\"/>\n"
    "    </Modules>\n"
    "  </Configuration>\n"
    "</KELMORA>\n";

struct OtherBuild {
    const char* name;
    const char* hostBytes;   // the --host-bytes options
    bool archiveRefuses;
    bool exhibitionRefuses;
    const char* refusal;     // the log line's text after "Module(", or none
};

const OtherBuild otherBuilds[] = {
    {"one byte off at the load site", "--host-bytes 0x5E9E1A 02", true, false,
     "LoadAfsHook) is enable, but AFSPatch patches nothing: the game's code at 0x5E9E14 is "
     "89 34 9D 60 18 A2 02, kelmora expects 89 34 9D 60 18 A2 01 (another build of the game)"},
    {"a jump already at the entry size site", "--host-bytes 0x5E92C6 \"E9 35 12 00 00 90 90\"", true, false,
     "LoadAfsHook) is enable, but AFSPatch patches nothing: the game's code at 0x5E92C6 is "
     "E9 35 12 00 00 90 90, kelmora expects 8B 8C BE 1C 01 00 00 (another program has already "
     "patched this place)"},
    {"the other encoding of mov ecx, edi", "--host-bytes 0x5EEF18 \"89 F9\"", false, false, nullptr},
    {"a changed byte at the capture site", "--host-bytes 0x579F08 05", false, true,
     "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the "
     "game's code at 0x579F07 is 2D 05 10 00 00, kelmora expects 2D 04 10 00 00 (another build of "
     "the game)"},
    {"both modules differ", "--host-bytes 0x5FC72B CC --host-bytes 0x57A166 01", true, true, nullptr},
    // Another program's jump at the exhibition places whose code kelmora does not know in full.
    {"a jump out of the game at the league list", "--host-bytes 0xFDA0B4 \"E9 11 22 33 44\"", false, true,
     "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the game's code at "
     "0xFDA0B4 is E9 11 22 33 44, a jump or call to 0x4530C2CA outside the game's image (another program has "
     "already patched this place)"},
    {"a jump out of the game at the nation list", "--host-bytes 0xFDA173 \"E9 11 22 33 44\"", false, true,
     "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the game's code at "
     "0xFDA173 is E9 11 22 33 44, a jump or call to 0x4530C389 outside the game's image (another program has "
     "already patched this place)"},
    {"a jump out of the game at the mode site", "--host-bytes 0x579F12 \"E9 11 22 33 44\"", false, true,
     "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the game's code at "
     "0x579F12 is E9 11 22 33 44, a jump or call to 0x448AC128 outside the game's image (another program has "
     "already patched this place)"},
    {"a jump out of the game at the fill", "--host-bytes 0x851458 \"E9 11 22 33 44\"", false, true,
     "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the game's code at "
     "0x851458 is E9 11 22 33 44, a jump or call to 0x44B8366E outside the game's image (another program has "
     "already patched this place)"},
};

std::string siteBytes(const std::string& output, const char* address) {
    const auto rows = rowsOf(output, address);
    return rows.size() == 1 && rows[0].size() == 2 ? rows[0][1] : "(no line for " + std::string(address) + ")";
}

std::vector<std::string> dumps(const std::string& output) {
    std::vector<std::string> found;
    for (const auto& row : rowsOf(output, "dump")) found.push_back(row.empty() ? "" : row[0]);
    return found;
}

TEST(OtherBuilds, AModuleWhoseCodeDiffersWritesNothingAndTheOthersStart) {
    GameFolder game("other-builds");
    game.writeFile("kelmora/kelmora.xml", configurationText);
    for (const OtherBuild& build : otherBuilds) {
        SCOPED_TRACE(build.name);
        const std::string commands = std::string(" sites") + exhibitionDumps + " qpc";
        const GameFolder::Run plain = game.run(std::string("--no-plugin ") + build.hostBytes + commands);
        ASSERT_EQ(plain.exitCode, 0) << plain.errors;
        const GameFolder::Run run = game.run(std::string(build.hostBytes) + commands);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::string log = game.readFile("kelmora/log.txt");

        for (const char* site : archiveSites) {
            if (build.archiveRefuses)
                EXPECT_EQ(siteBytes(run.output, site), siteBytes(plain.output, site)) << site;
            else
                EXPECT_NE(siteBytes(run.output, site), siteBytes(plain.output, site)) << site << " patched";
        }
        for (const char* site : exhibitionSites) {
            if (build.exhibitionRefuses)
                EXPECT_EQ(siteBytes(run.output, site), siteBytes(plain.output, site)) << site;
            else
                EXPECT_NE(siteBytes(run.output, site), siteBytes(plain.output, site)) << site << " patched";
        }
        const std::vector<std::string> patchedDumps = dumps(run.output), plainDumps = dumps(plain.output);
        ASSERT_EQ(plainDumps.size(), 7u) << plain.output;
        if (build.exhibitionRefuses)
            EXPECT_EQ(patchedDumps, plainDumps) << "no fill, no value";
        else
            EXPECT_NE(patchedDumps, plainDumps);

        EXPECT_EQ(log.find("Module(LoadAfsHook) is enable\r\n") != std::string::npos, !build.archiveRefuses)
            << log;
        EXPECT_EQ(log.find("Module(ExhibitionCategorySelector) is enable, ") != std::string::npos &&
                      log.find("exhibition.xml is loaded") != std::string::npos,
                  !build.exhibitionRefuses)
            << log;
        if (build.refusal) {
            EXPECT_NE(log.find(std::string("Module(") + build.refusal + "\r\n"), std::string::npos) << log;
        }
        int refusals = 0;
        for (std::size_t at = log.find("patches nothing"); at != std::string::npos;
             at = log.find("patches nothing", at + 1))
            ++refusals;
        EXPECT_EQ(refusals, int(build.archiveRefuses) + int(build.exhibitionRefuses)) << log;
        EXPECT_NE(log.find("Module(SpeedAdjust) is enable, ratio is 2\r\n"), std::string::npos) << log;
        expectScaledCounter(run.output);
    }
}

} // namespace
