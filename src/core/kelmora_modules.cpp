#include "core/kelmora_modules.h"

#include "afs/afs_hooks.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"
#include "speed/speed_adjust.h"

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

std::string refusalLine(const KelmoraModule& module, const PlanResult& result) {
    return std::string("Module(") + module.announcedAs + ") is enable, but " + module.name +
           " patches nothing: " + result.reason() + "\n";
}
