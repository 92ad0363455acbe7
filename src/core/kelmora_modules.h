// The modules of kelmora, once: their names, the name their log lines announce, and their
// patch plans. Start-up, the checker and the launcher walk this list.
#ifndef KELMORA_CORE_KELMORA_MODULES_H
#define KELMORA_CORE_KELMORA_MODULES_H
#include "patch/patch_plan.h"

#include <cstddef>
#include <string>
#include <vector>

struct KelmoraModule {
    const char* name;          // the module's name in kelmora.xml
    const char* announcedAs;   // the name in its "Module(...)" lines
    const PatchPlan& (*plan)();
    bool comparesCode;         // its plan holds code known in full: it can tell the game's build
    bool usesFile;             // it reads a data file named by its file attribute
    bool needsKnownBuild;      // it writes only into a game that another module's code recognises
};

// In start-up's order.
extern const KelmoraModule kelmoraModules[5];
constexpr std::size_t kModuleCount = 5;
// The module of that name; nullptr for a name kelmora has no module of.
const KelmoraModule* moduleNamed(const std::string& name);

// What the modules' code known in full says of the running program.
struct GameRecognition {
    bool knownBuild = false;     // the plan of at least one module that compares code matches
    bool holdsGameCode = false;  // at least one place of known code holds it: the game
    std::size_t knownPlaces = 0;
};
GameRecognition recogniseGame();

// What the game's code says of one module, before anything is written.
struct ModuleGameVerdict {
    const KelmoraModule* module = nullptr;
    bool patches = true;  // the game's code lets the module write
    PlanResult result;    // its own plan's look (modules that compare code, and the place that refused)
    std::string reason;   // when it does not patch: why, in the words of its log line and the tools' lines
};

// The verdicts of every module, in start-up order, on the game's code as code shows it: the
// one judgement of the plug-in's start-up, kelmora-check and kelmora-run.
struct GameVerdict {
    GameRecognition game;
    std::vector<ModuleGameVerdict> modules;

    const ModuleGameVerdict& of(const KelmoraModule& module) const;
};
// unreadReason, when given: the words for a place of a module's plan that the view holds no
// bytes for, in place of the comparison's (called right after that module's plan is looked at).
GameVerdict judgeGameCode(const GameCode& code, std::string (*unreadReason)(void* context, const PlanResult&) = nullptr);

// The start-up line of a module that writes nothing:
// "Module(<announced>) is enable, but <name> patches nothing: <why>\n". A program in which
// no place of the game's known code holds it is named not the game, in place of another build.
std::string refusalLine(const KelmoraModule& module, const PlanResult& result);
std::string refusalLine(const KelmoraModule& module, const PlanResult& result, const GameRecognition& game);
std::string refusalLine(const KelmoraModule& module, const std::string& reason);

#endif
