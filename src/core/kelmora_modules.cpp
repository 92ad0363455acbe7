/*
 * Answers questions about the fixed list of modules: which one bears a name, whether its settings
 * leave it idle, and what to log when it writes nothing. recogniseGame compares the plans of
 * modules that know game code with the running program's main image, and its result picks the
 * wording of the longer refusalLine. That look has to come before a module's hooks go in, since
 * they replace the code it compares.
 */
#include "core/kelmora_modules.h"

#include "afs/afs_hooks.h"
#include "core/plugin_config.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"
#include "speed/speed_adjust.h"

// Start-up finds each set-up by the name in the first column; a row whose name it lacks is passed
// over without a log line.
const KelmoraModule kelmoraModules[kModuleCount] = {
    {"MusicSelector", "MusicSelector", musicPlan, false, true},
    {"StadiumSelector", "StadiumSelector", stadiumPlan, false, true},
    {"AFSPatch", "LoadAfsHook", archivePlan, true, false},
    {"SpeedAdjust", "SpeedAdjust", speedPlan, false, false},
    {"ExhibitionCategorySelector", "ExhibitionCategorySelector", exhibitionPlan, true, true},
};

const KelmoraModule* moduleNamed(const std::string& name) {
    for (const KelmoraModule& module : kelmoraModules)
        if (name == module.name) return &module;
    return nullptr;
}

bool changesNothingByItsSettings(const KelmoraModule& module, PluginConfig& config) {
    const std::string name = module.name;
    return name == "SpeedAdjust" && !readRatio(config.moduleAttribute(module.name, "ratio")).setsUp;
}

GameRecognition recogniseGame() {
    const ImageExtent image = mainImageExtent();
    GameRecognition game;
    for (const KelmoraModule& module : kelmoraModules) {
        if (!module.comparesCode) continue;
        const PatchPlan& plan = module.plan();
        for (const PatchPlace& place : plan) game.knownPlaces += place.knownInFull() ? 1 : 0;
        // One matching place is enough here, while knownBuild needs a whole plan to match.
        game.holdsGameCode = game.holdsGameCode || matchingKnownPlaces(plan, image) > 0;
        game.knownBuild = game.knownBuild || planMatches(plan, image);
    }
    return game;
}

std::string refusalLine(const KelmoraModule& module, const PlanResult& result) {
    return std::string("Module(") + module.announcedAs + ") is enable, but " + module.name +
           " patches nothing: " + result.reason() + "\n";
}

std::string refusalLine(const KelmoraModule& module, const PlanResult& result, const GameRecognition& game) {
    // A known place found, or an outcome other than Refused, keeps the plain wording.
    if (result.outcome != PlanResult::Refused || game.holdsGameCode) return refusalLine(module, result);
    return std::string("Module(") + module.announcedAs + ") is enable, but " + module.name +
           " patches nothing: this program is not the game (the game's code is at none of the " +
           std::to_string(game.knownPlaces) + " places kelmora knows: " + result.reason() + ")\n";
}
