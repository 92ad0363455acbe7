// Start-up's first step on its own: kelmora.xml and the game's code in, a plan out, with
// nothing written and nothing said. What each module is given is worked out once there.
#include "afs/afs_hooks.h"
#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "core/path_buffer.h"
#include "core/plugin_config.h"
#include "core/temp_folder.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"
#include "speed/speed_adjust.h"
#include "startup/startup.h"
#include "support/kelmora_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ModulePlan& planOf(const StartupPlan& plan, const KelmoraModule& module) {
    return plan.modules.at(kelmoraModules.indexOf(module));
}

// A program as large as the game that holds none of its code: every read fails.
bool readNothing(void*, host::Address, std::uint8_t*, std::size_t) { return false; }

struct Planned {
    StartupPlan plan;
    std::vector<std::string> said;  // every message while it was made
};

Planned planIn(const TempFolder& folder, const std::string& configuration, const GameVerdict* game) {
    folder.writeFile("kelmora.xml", configuration);
    PluginConfig config{PathBuffer(folder.path().c_str())};
    config.load();
    const DebugLogCapture capture;
    Planned planned;
    planned.plan = game ? planStartup(config, *game)
                        : planStartup(config, GameCode{ImageExtent{0x400000, 0x1000000}, readNothing, nullptr, false});
    planned.said = capture.lines();
    return planned;
}

TEST(StartupPlan, GivesEachModuleWhatItTakesOnceAndSaysNothing) {
    TempFolder folder;
    GameVerdict game;
    for (const KelmoraModule& module : kelmoraModules) {
        ModuleGameVerdict verdict;
        verdict.module = &module;
        game.modules.push_back(verdict);
    }
    game.modules[kelmoraModules.indexOf(afsPatchModule)].patches = false;
    game.modules[kelmoraModules.indexOf(afsPatchModule)].reason = "the game's code differs";
    const std::string modules =
        testconfig::selectorModule("MusicSelector", "music.xml") +
        "<Module name=\"StadiumSelector\" enable=\"0\" file=\"first.xml\"/>" +
        testconfig::selectorModule("StadiumSelector", "second.xml") +
        testconfig::afsModule({"patches", "D:\\more"}) + testconfig::speedModule("1");
    const Planned planned = planIn(folder, testconfig::kelmoraXml(modules), &game);
    const StartupPlan& plan = planned.plan;

    EXPECT_EQ(planned.said, std::vector<std::string>{});
    EXPECT_FALSE(plan.console);
    EXPECT_TRUE(plan.log);
    ASSERT_EQ(plan.modules.size(), kelmoraModules.size());
    std::size_t index = 0;
    for (const KelmoraModule& module : kelmoraModules) EXPECT_EQ(plan.modules[index++].module, &module);

    const ModulePlan& music = planOf(plan, musicSelectorModule);
    EXPECT_TRUE(music.on);
    EXPECT_EQ(ansiText(music.request.file.c_str()), folder.pathOf("music.xml"));
    EXPECT_EQ(music.shown, folder.pathOf("music.xml"));
    EXPECT_TRUE(music.patches);
    // Enabled by the later entry, its file from the first.
    const ModulePlan& stadium = planOf(plan, stadiumSelectorModule);
    EXPECT_TRUE(stadium.on);
    EXPECT_EQ(stadium.shown, folder.pathOf("first.xml"));

    const ModulePlan& archive = planOf(plan, afsPatchModule);
    EXPECT_TRUE(archive.on);
    ASSERT_NE(archive.request.folders, nullptr);
    EXPECT_EQ(*archive.request.folders, (std::vector<std::string>{"patches", "D:\\more"}));
    EXPECT_FALSE(archive.patches);
    EXPECT_EQ(archive.refusal, "the game's code differs");

    const ModulePlan& speed = planOf(plan, speedAdjustModule);
    EXPECT_TRUE(speed.on);
    EXPECT_TRUE(speed.idle) << "a ratio of 1 changes nothing";
    EXPECT_FALSE(planOf(plan, exhibitionCategoryModule).on);
}

// In a program that holds none of the game's code every module that is on is refused, each
// with the words its log line will carry; a module that is off is not judged at all.
TEST(StartupPlan, InAProgramThatIsNotTheGameEveryModuleThatIsOnIsRefused) {
    TempFolder folder;
    const Planned planned = planIn(folder, testconfig::everyModuleOn("2"), nullptr);
    EXPECT_EQ(planned.said, std::vector<std::string>{});
    for (const ModulePlan& module : planned.plan.modules) {
        SCOPED_TRACE(module.module->name);
        EXPECT_TRUE(module.on);
        EXPECT_FALSE(module.patches);
    }
    const std::string notTheGame = "this program is not the game (the game's code is at none of the ";
    EXPECT_EQ(planOf(planned.plan, musicSelectorModule).refusal.rfind(notTheGame, 0), 0u)
        << planOf(planned.plan, musicSelectorModule).refusal;
    EXPECT_EQ(planOf(planned.plan, afsPatchModule).refusal.rfind(notTheGame, 0), 0u)
        << planOf(planned.plan, afsPatchModule).refusal;

    const Planned off = planIn(folder, testconfig::kelmoraXml(""), nullptr);
    EXPECT_TRUE(off.plan.game.modules.empty()) << "nothing on: the game's code is not looked at";
}

} // namespace
