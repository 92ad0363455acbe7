// The plug-in, kelmora-check and kelmora-run tell one story of a game: for every build of
// the stand-in and every kelmora.xml below, the modules that the plug-in's log says patch
// nothing are the ones the checker names as problems and the launcher warns of, with the
// same reason, and no others.
#include "launcher_game.h"

#include "hostile/hostile_game.h"
#include "patch/host.h"
#include "support/host_address_text.h"
#include "support/kelmora_xml.h"
#include "support/paths.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Reasons = std::map<std::string, std::string>;  // module name -> why it patches nothing

const char* const kModuleNames[] = {"MusicSelector", "StadiumSelector", "AFSPatch", "SpeedAdjust",
                                    "ExhibitionCategorySelector"};

std::string announcedName(const std::string& module) { return module == "AFSPatch" ? "LoadAfsHook" : module; }

// The plug-in's refusals: "Module(<announced>) is enable, but <name> patches nothing: <why>".
Reasons logRefusals(const Lines& log) {
    Reasons found;
    for (const char* name : kModuleNames) {
        const std::string start =
            "Module(" + announcedName(name) + ") is enable, but " + name + " patches nothing: ";
        for (const std::string& line : log)
            if (line.rfind(start, 0) == 0) found[name] = line.substr(start.size());
    }
    return found;
}

// The lines "<name>: <why>; kelmora will patch nothing of this module", of the modules
// that are on (the tools add " (the module is off)" to the others). prefix comes before
// the name on such a line.
Reasons toolRefusals(const Lines& lines, const std::string& prefix) {
    const std::string end = "; kelmora will patch nothing of this module";
    Reasons found;
    for (const char* name : kModuleNames) {
        const std::string start = prefix + name + ": ";
        for (const std::string& line : lines) {
            const std::size_t at = line.find(start);
            if (at == std::string::npos || line.size() < end.size() ||
                line.compare(line.size() - end.size(), end.size(), end) != 0)
                continue;
            const std::size_t from = at + start.size();
            found[name] = line.substr(from, line.size() - end.size() - from);
        }
    }
    return found;
}

Lines checkerProblems(const Lines& output) {
    Lines problems;
    for (const std::string& line : output)
        if (line.rfind("problem: ", 0) == 0) problems.push_back(line);
    return problems;
}

std::string names(const Reasons& reasons) {
    std::string text;
    for (const auto& entry : reasons) text += (text.empty() ? "" : ", ") + entry.first;
    return text.empty() ? "(none)" : text;
}

std::string reasonOf(const Reasons& reasons, const std::string& module) {
    const auto found = reasons.find(module);
    return found == reasons.end() ? "(no line)" : found->second;
}

struct Build {
    const char* name;
    std::string hostBytes;  // the stand-in's --host-bytes options that make it
};

std::string hostBytesAt(host::Address address, const char* bytes) {
    return "--host-bytes " + hostAddressText(address) + " " + bytes;
}

const Build kKnown{"the known build", ""};
const Build kArchiveDiffers{"one byte off in the archive code", hostBytesAt(HOST_LOAD_AFS_SITE + 6, "02")};
const Build kExhibitionDiffers{"one byte off in the exhibition code", hostBytesAt(HOST_CAPTURE_SITE + 1, "05")};
// Two bytes off: no module whose code kelmora knows in full finds it.
const Build kUnknown{"an unknown build",
                     hostBytesAt(HOST_LOAD_AFS_SITE + 6, "02") + " " + hostBytesAt(HOST_CAPTURE_SITE + 1, "05")};

struct Case {
    const Build& build;
    const char* configurationName;
    std::string modules;              // the Module entries of kelmora.xml
    std::set<std::string> refused;    // the modules that patch nothing
};

const std::string kMusic = testconfig::selectorModule("MusicSelector", "music.xml");
const std::string kStadium = testconfig::selectorModule("StadiumSelector", "stadium.xml");
const std::string kArchive = testconfig::afsModule({"patches"});
const std::string kSpeed = testconfig::speedModule("2");
const std::string kExhibition = testconfig::selectorModule("ExhibitionCategorySelector", "exhibition.xml");
const std::string kEveryModule = kMusic + kStadium + kArchive + kSpeed + kExhibition;

const Case kCases[] = {
    {kKnown, "every module", kEveryModule, {}},
    {kKnown, "MusicSelector alone", kMusic, {}},
    {kUnknown, "MusicSelector alone", kMusic, {"MusicSelector"}},
    {kUnknown, "StadiumSelector alone", kStadium, {"StadiumSelector"}},
    {kUnknown, "AFSPatch alone", kArchive, {"AFSPatch"}},
    {kUnknown, "every module", kEveryModule,
     {"MusicSelector", "StadiumSelector", "AFSPatch", "SpeedAdjust", "ExhibitionCategorySelector"}},
    {kUnknown, "SpeedAdjust alone", kSpeed, {"SpeedAdjust"}},
    // A ratio of 1 changes nothing: nothing to refuse.
    {kUnknown, "SpeedAdjust with a ratio of 1", testconfig::speedModule("1"), {}},
    // One module's code known in full still matches: the game is recognised.
    {kArchiveDiffers, "MusicSelector alone", kMusic, {}},
    {kArchiveDiffers, "every module", kEveryModule, {"AFSPatch"}},
    {kExhibitionDiffers, "AFSPatch and StadiumSelector", kArchive + kStadium, {}},
    {kExhibitionDiffers, "every module", kEveryModule, {"ExhibitionCategorySelector"}},
};

// The stand-in's executable as the build: written by the stand-in itself with the build's
// bytes in its image, in place of standin.exe.
void makeBuild(const launchertest::LauncherGame& game, const Build& build) {
    game.removeFile("standin.exe");
    std::filesystem::copy_file(testpaths::standinExe(), game.pathOf("original.exe"));
    if (build.hostBytes.empty()) {
        std::filesystem::rename(game.pathOf("original.exe"), game.pathOf("standin.exe"));
        return;
    }
    const GameFolder::Run written =
        game.runProgram("original.exe", "--no-plugin " + build.hostBytes + " --write-image standin.exe");
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    game.removeFile("original.exe");
}

TEST(ThreeProgramsAgree, ThePluginTheCheckerAndTheLauncherRefuseTheSameModulesForTheSameReason) {
    const std::string samples = testpaths::sourceDir() + "\\dist\\kelmora\\samples\\";
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.build.name) + ", " + c.configurationName);
        launchertest::LauncherGame game("three-agree");
        std::filesystem::copy_file(testpaths::checkerExe(), game.pathOf("kelmora-check.exe"));
        for (const char* file : {"music.xml", "stadium.xml", "exhibition.xml"})
            std::filesystem::copy_file(samples + file, game.pathOf(std::string("kelmora\\") + file));
        game.makeFolder("kelmora/patches");
        game.writeFile("img/sample.afs", hostile::archiveOf(hostile::sampleEntries()));
        game.writeFile("kelmora/kelmora.xml", testconfig::kelmoraXml(c.modules));
        ASSERT_NO_FATAL_FAILURE(makeBuild(game, c.build));

        const GameFolder::Run checked = game.runProgram("kelmora-check.exe", "");
        const Lines checkerLines = linesOf(checked.output);
        // The launcher's run loads the plug-in, whose log is read after it.
        const GameFolder::Run launched = game.launch("standin.exe --no-plugin plugin-arrival");
        ASSERT_TRUE(hostile::ranToTheEnd(launched)) << launched.errors;
        EXPECT_EQ(launchertest::arrivalOf(launched.output), "before-start");

        const Reasons plugin = logRefusals(hostile::logLines(game));
        const Reasons checker = toolRefusals(checkerProblems(checkerLines), "");
        const Reasons launcher = toolRefusals(linesOf(launched.errors), "  ");

        std::set<std::string> refused;
        for (const auto& entry : plugin) refused.insert(entry.first);
        EXPECT_EQ(refused, c.refused) << "the plug-in refuses " << names(plugin);
        EXPECT_EQ(names(checker), names(plugin)) << ::testing::PrintToString(checkerLines);
        EXPECT_EQ(names(launcher), names(plugin)) << launched.errors;
        for (const auto& entry : plugin) {
            EXPECT_EQ(reasonOf(checker, entry.first), entry.second) << entry.first;
            EXPECT_EQ(reasonOf(launcher, entry.first), entry.second) << entry.first;
        }
        // Nothing else is wrong with these folders: a refused module is the checker's one problem.
        EXPECT_EQ(checkerProblems(checkerLines).size(), c.refused.size()) << ::testing::PrintToString(checkerLines);
        EXPECT_EQ(checked.exitCode, c.refused.empty() ? 0 : 1) << ::testing::PrintToString(checkerLines);
        if (c.refused.empty()) {
            EXPECT_EQ(launched.errors, "");
        }
    }
}

} // namespace
