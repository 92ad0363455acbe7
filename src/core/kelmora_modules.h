// The modules of kelmora, once: their names, the name their log lines announce, and their
// patch plans. Start-up, the checker and the launcher walk this list.
#ifndef KELMORA_CORE_KELMORA_MODULES_H
#define KELMORA_CORE_KELMORA_MODULES_H
#include <cstddef>
#include <string>

class PluginConfig;
struct PatchPlan;
struct PlanResult;

struct KelmoraModule {
    const char* name;          // the module's name in kelmora.xml
    const char* announcedAs;   // the name in its "Module(...)" lines
    const PatchPlan& (*plan)();
    bool comparesCode;         // its plan holds code known in full: it can tell the game's build
    bool usesFile;             // it reads a data file named by its file attribute
};

// In start-up's order.
extern const KelmoraModule kelmoraModules[5];
constexpr std::size_t kModuleCount = 5;
// The module of that name; nullptr for a name kelmora has no module of.
const KelmoraModule* moduleNamed(const std::string& name);

// Whether a module that kelmora.xml switches on changes nothing in any program by its own
// settings: SpeedAdjust with a ratio that reads as exactly 1 (start-up then does nothing and
// logs nothing for it).
bool changesNothingByItsSettings(const KelmoraModule& module, PluginConfig& config);

// What the modules' code known in full says of the running program.
struct GameRecognition {
    bool knownBuild = false;     // the plan of at least one module that compares code matches
    bool holdsGameCode = false;  // at least one place of known code holds it: the game
    std::size_t knownPlaces = 0;
};
GameRecognition recogniseGame();

// The start-up line of a module that writes nothing:
// "Module(<announced>) is enable, but <name> patches nothing: <why>\n". A program in which
// no place of the game's known code holds it is named not the game, in place of another build.
std::string refusalLine(const KelmoraModule& module, const PlanResult& result);
std::string refusalLine(const KelmoraModule& module, const PlanResult& result, const GameRecognition& game);

#endif
