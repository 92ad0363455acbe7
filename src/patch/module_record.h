// One module of kelmora, described once, beside its patch plan: the names it is known by,
// what it patches, what it takes from kelmora.xml and how it is set up. Start-up, the
// checker and the launcher read a module only through its record; the module list
// (startup/kelmora_modules.h) holds the records in start-up order.
#ifndef KELMORA_PATCH_MODULE_RECORD_H
#define KELMORA_PATCH_MODULE_RECORD_H
#include "patch/patch_plan.h"

#include <memory>
#include <string>
#include <vector>

struct FieldTable;

// What a module takes from its Module entry.
enum class ModuleInput {
    DataFile,      // the file attribute: a data file, relative to the plug-in folder
    PatchFolders,  // the PatchFolder children
    Ratio,         // the ratio attribute
};

// What start-up hands a set-up, worked out once from kelmora.xml.
struct ModuleRequest {
    std::wstring file;                                  // DataFile: the resolved path
    std::unique_ptr<std::vector<std::string>> folders;  // PatchFolders: kept by the module for good
    float ratio = 1.0f;                                 // Ratio
};

// What a set-up came to: its plan's outcome (where it stopped, when it wrote nothing), and
// for a data file whether it was read.
struct [[nodiscard]] SetUpOutcome {
    PlanResult plan;
    bool loaded = true;
};

struct KelmoraModule {
    const char* name;         // in kelmora.xml, in the module's own lines, as the data file's section
    const char* announcedAs;  // in its "Module(...)" lines, when not its name; nullptr: its name
    const PatchPlan& (*plan)();
    bool comparesCode;        // its plan holds code known in full: it can tell the game's build
    bool needsKnownBuild;     // it writes only into a game that another module's code recognises
    ModuleInput takes;
    SetUpOutcome (*setUp)(ModuleRequest& request);
    bool announcesFailedLoad;      // DataFile: a file not read has a line of its own
    const FieldTable& (*fields)();  // the record fields its data file sets; nullptr: none

    const char* announced() const { return announcedAs ? announcedAs : name; }
    bool usesFile() const { return takes == ModuleInput::DataFile; }
};

// The set-up of a module whose object reads its data file: constructed, its load called
// once with the file, destroyed (what it hands the game outlives it).
template <typename Selector>
SetUpOutcome setUpByLoading(ModuleRequest& request) {
    Selector selector;
    SetUpOutcome outcome;
    outcome.loaded = selector.load(request.file.c_str(), &outcome.plan);
    return outcome;
}

#endif
