// The modules of kelmora, once: their names, the name their log lines announce, and their
// patch plans. Start-up, the checker and the launcher walk this list.
#ifndef KELMORA_CORE_KELMORA_MODULES_H
#define KELMORA_CORE_KELMORA_MODULES_H
#include <cstddef>
#include <string>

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

// The start-up line of a module that writes nothing:
// "Module(<announced>) is enable, but <name> patches nothing: <why>\n".
std::string refusalLine(const KelmoraModule& module, const PlanResult& result);

#endif
