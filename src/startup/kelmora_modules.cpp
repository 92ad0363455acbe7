/*
 * Walks the one module list to find records and to decide which modules a given view of the game's
 * code lets write. judgeGameCode first gathers totals from the plans that compare code, then words
 * the refusals, because their text depends on those totals. The refusalLine overloads turn a
 * reason into a log line. List order ties this together: a verdict is found by its module's index.
 */
#include "startup/kelmora_modules.h"

#include "afs/afs_hooks.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"
#include "speed/speed_adjust.h"

namespace {

// Start-up's order: the one line a module adds here.
const KelmoraModule* const moduleRecords[] = {
    &musicSelectorModule,
    &stadiumSelectorModule,
    &afsPatchModule,
    &speedAdjustModule,
    &exhibitionCategoryModule,
};

} // namespace

// Keeps a pointer to moduleRecords, not a copy; the count, 5 here, comes from the array's type.
const ModuleList kelmoraModules(moduleRecords);

// Compares addresses, so a copy of a record is not found.
std::size_t ModuleList::indexOf(const KelmoraModule& module) const {
    std::size_t index = 0;
    while (index < count_ && modules_[index] != &module) ++index;
    return index;
}

const KelmoraModule* moduleNamed(const std::string& name) {
    for (const KelmoraModule& module : kelmoraModules)
        if (name == module.name) return &module;
    return nullptr;
}

namespace {

// Leaves its parenthesis open so that a caller can add detail: each one must append the closing
// ")".
std::string notTheGame(const GameRecognition& game) {
    return "this program is not the game (the game's code is at none of the " + std::to_string(game.knownPlaces) +
           " places kelmora knows";
}

// Why a module whose own plan refused writes nothing: another build, or not the game at all.
std::string refusalReason(const PlanResult& result, const std::string& words, const GameRecognition& game) {
    // Only a Refused outcome is reworded, and only when no known place matched; other outcomes
    // keep their own words.
    if (result.outcome != PlanResult::Refused || game.holdsGameCode) return words;
    return notTheGame(game) + ": " + words + ")";
}

} // namespace

const ModuleGameVerdict& GameVerdict::of(const KelmoraModule& module) const {
    // Relies on judgeGameCode having pushed one verdict per module in list order; the index is not
    // checked, so a default-made GameVerdict must not be asked.
    return modules[kelmoraModules.indexOf(module)];
}

GameVerdict judgeGameCode(const GameCode& code, std::string (*unreadReason)(void*, const PlanResult&)) {
    GameVerdict verdict;
    GameRecognition& game = verdict.game;
    for (const KelmoraModule& module : kelmoraModules) {
        ModuleGameVerdict judged;
        judged.module = &module;
        if (module.comparesCode) {
            const PatchPlan& plan = module.plan();
            judged.patches = planMatches(plan, code, &judged.result);
            const std::string unread = judged.patches || !unreadReason ? "" : unreadReason(code.context, judged.result);
            // A place the view holds no bytes for is named so: that says it most plainly.
            if (!unread.empty()) judged.reason = unread;
            // Counted per plan: a place that two plans share adds 2.
            for (const PatchPlace& place : plan) game.knownPlaces += place.knownInFull() ? 1 : 0;
            game.holdsGameCode = game.holdsGameCode || matchingKnownPlaces(plan, code) > 0;
            game.knownBuild = game.knownBuild || judged.patches;
        }
        verdict.modules.push_back(judged);
    }
    // A second pass, since a later module's plan can still settle knownBuild or holdsGameCode for
    // an earlier one.
    for (ModuleGameVerdict& judged : verdict.modules) {
        const KelmoraModule& module = *judged.module;
        if (module.comparesCode) {
            if (!judged.patches && judged.reason.empty())
                judged.reason = refusalReason(judged.result, judged.result.reason(), game);
            continue;
        }
        // Modules that need no known build keep the default verdict: patches true, no reason.
        if (!module.needsKnownBuild || game.knownBuild) continue;
        // Refused even if its own plan matches; the look below only picks the wording.
        judged.patches = false;
        // Its own table outside the program says it most plainly.
        if (!planMatches(module.plan(), code, &judged.result) && judged.result.outcome == PlanResult::NotTheGame)
            judged.reason = judged.result.reason();
        else if (!game.holdsGameCode)
            judged.reason = notTheGame(game) + ")";
        else
            judged.reason = "the game is not the build kelmora knows (the code of no module matches in full)";
    }
    return verdict;
}

GameRecognition recogniseGame() { return judgeGameCode(GameCode::running()).game; }

std::string refusalLine(const KelmoraModule& module, const std::string& reason) {
    return std::string("Module(") + module.announced() + ") is enable, but " + module.name +
           " patches nothing: " + reason + "\n";
}

std::string refusalLine(const KelmoraModule& module, const PlanResult& result) {
    return refusalLine(module, result.reason());
}

std::string refusalLine(const KelmoraModule& module, const PlanResult& result, const GameRecognition& game) {
    return refusalLine(module, refusalReason(result, result.reason(), game));
}
