// Other builds of the game, made with the stand-in's --host-bytes: a module whose sites
// differ writes nothing (its sites read back as without the plug-in) and says where and
// what in one log line; the modules that are not concerned start as always.
#include "afs/afs_hooks.h"
#include "patch/host.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "support/game_folder.h"
#include "support/host_address_text.h"
#include "support/kelmora_xml.h"
#include "support/scaled_counter.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The places of a plan that the stand-in's sites command lists (its calls and jumps), as
// the command writes their addresses.
std::vector<std::string> sitesOf(const PatchPlan& plan) {
    std::vector<std::string> sites;
    for (const PatchPlace& place : plan)
        if (place.kind == PlaceKind::Call || place.kind == PlaceKind::Jump) sites.push_back(hostAddressText(place.address));
    return sites;
}
const std::vector<std::string> archiveSites = sitesOf(archivePlan());
const std::vector<std::string> exhibitionSites = sitesOf(exhibitionPlan());
// The exhibition module's no-operation range and six 16-bit values, as dump shows them.
const std::string exhibitionDumps = [] {
    std::string commands;
    for (const PatchPlace& place : exhibitionPlan())
        if (place.kind == PlaceKind::Fill || place.kind == PlaceKind::Value16)
            commands += " dump " + hostAddressText(place.address) + " " + std::to_string(place.length);
    return commands;
}();

const std::string configurationText =
    testconfig::kelmoraXml(testconfig::afsModule({}) + testconfig::speedModule("2") +
                           testconfig::selectorModule("ExhibitionCategorySelector", "exhibition.xml"));

struct OtherBuild {
    const char* name;
    std::string hostBytes;   // the --host-bytes options
    bool archiveRefuses;
    bool exhibitionRefuses;
    std::string refusal;     // the log line's text after "Module(", or empty for none
};

// One --host-bytes option: the bytes (hexadecimal, in quotes when spaced) written at address.
std::string hostBytesAt(host::Address address, const std::string& bytes) {
    return "--host-bytes " + hostAddressText(address) + " " + bytes;
}

// The refusal of the exhibition module for another program's jump at place, to target.
std::string foreignJumpRefusal(host::Address place, const char* target) {
    return "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the "
           "game's code at " +
           hostAddressText(place) + " is E9 11 22 33 44, a jump or call to " + target +
           " outside the game's image (another program has already patched this place)";
}

const OtherBuild otherBuilds[] = {
    {"one byte off at the load site", hostBytesAt(HOST_LOAD_AFS_SITE + 6, "02"), true, false,
     "LoadAfsHook) is enable, but AFSPatch patches nothing: the game's code at " +
         hostAddressText(HOST_LOAD_AFS_SITE) +
         " is 89 34 9D 60 18 A2 02, kelmora expects 89 34 9D 60 18 A2 01 (another build of the game)"},
    {"a jump already at the entry size site", hostBytesAt(HOST_ENTRY_SIZE_SITE, "\"E9 35 12 00 00 90 90\""), true,
     false,
     "LoadAfsHook) is enable, but AFSPatch patches nothing: the game's code at " +
         hostAddressText(HOST_ENTRY_SIZE_SITE) +
         " is E9 35 12 00 00 90 90, kelmora expects 8B 8C BE 1C 01 00 00 (another program has already "
         "patched this place)"},
    {"the other encoding of mov ecx, edi", hostBytesAt(HOST_CLOSE_EVENT_SITE + 9, "\"89 F9\""), false, false, ""},
    {"a changed byte at the capture site", hostBytesAt(HOST_CAPTURE_SITE + 1, "05"), false, true,
     "ExhibitionCategorySelector) is enable, but ExhibitionCategorySelector patches nothing: the "
     "game's code at " +
         hostAddressText(HOST_CAPTURE_SITE) +
         " is 2D 05 10 00 00, kelmora expects 2D 04 10 00 00 (another build of the game)"},
    {"both modules differ",
     hostBytesAt(HOST_READ_ISSUE_SITE, "CC") + " " + hostBytesAt(HOST_SUBSTITUTE_SITE + 5, "01"), true, true, ""},
    // Another program's jump at the exhibition places whose code kelmora does not know in full.
    {"a jump out of the game at the league list", hostBytesAt(HOST_LEAGUE_LIST_SITE, "\"E9 11 22 33 44\""), false,
     true, foreignJumpRefusal(HOST_LEAGUE_LIST_SITE, "0x4530C2CA")},
    {"a jump out of the game at the nation list", hostBytesAt(HOST_NATION_LIST_SITE, "\"E9 11 22 33 44\""), false,
     true, foreignJumpRefusal(HOST_NATION_LIST_SITE, "0x4530C389")},
    {"a jump out of the game at the mode site", hostBytesAt(HOST_MODE_SITE, "\"E9 11 22 33 44\""), false, true,
     foreignJumpRefusal(HOST_MODE_SITE, "0x448AC128")},
    {"a jump out of the game at the fill", hostBytesAt(HOST_EXHIBITION_NOP_RANGE, "\"E9 11 22 33 44\""), false,
     true, foreignJumpRefusal(HOST_EXHIBITION_NOP_RANGE, "0x44B8366E")},
};

std::string siteBytes(const std::string& output, const std::string& address) {
    const auto rows = rowsOf(output, address);
    return rows.size() == 1 && rows[0].size() == 2 ? rows[0][1] : "(no line for " + address + ")";
}

// Keeps output order and stores an empty string for a row without fields, so the number of entries
// still equals the number of dump lines.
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
        const GameFolder::Run plain = game.run("--no-plugin " + build.hostBytes + commands);
        ASSERT_EQ(plain.exitCode, 0) << plain.errors;
        const GameFolder::Run run = game.run(build.hostBytes + commands);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::string log = game.readFile("kelmora/log.txt");

        ASSERT_EQ(archiveSites.size(), 10u);
        ASSERT_EQ(exhibitionSites.size(), 5u);
        for (const std::string& site : archiveSites) {
            if (build.archiveRefuses)
                EXPECT_EQ(siteBytes(run.output, site), siteBytes(plain.output, site)) << site;
            else
                EXPECT_NE(siteBytes(run.output, site), siteBytes(plain.output, site)) << site << " patched";
        }
        for (const std::string& site : exhibitionSites) {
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
        if (!build.refusal.empty()) {
            EXPECT_NE(log.find("Module(" + build.refusal + "\r\n"), std::string::npos) << log;
        }
        int refusals = 0;
        for (std::size_t at = log.find("patches nothing"); at != std::string::npos;
             at = log.find("patches nothing", at + 1))
            ++refusals;
        // The speed module changes only the build kelmora knows: with no module's code in
        // full, it says so and leaves the clock alone.
        const bool unknownBuild = build.archiveRefuses && build.exhibitionRefuses;
        EXPECT_EQ(refusals, int(build.archiveRefuses) + int(build.exhibitionRefuses) + int(unknownBuild)) << log;
        EXPECT_EQ(log.find("Module(SpeedAdjust) is enable, ratio is 2\r\n") != std::string::npos, !unknownBuild)
            << log;
        EXPECT_EQ(log.find("Module(SpeedAdjust) is enable, but SpeedAdjust patches nothing: the game is not the "
                           "build kelmora knows (the code of no module matches in full)\r\n") != std::string::npos,
                  unknownBuild)
            << log;
        expectCounterScaledBy(run.output, unknownBuild ? 1.0f : 2.0f);
    }
}

} // namespace
