// Start-up of the plug-in, run once on process attach: reads kelmora.xml, applies the
// Console and Log options, prints the banner and sets up every enabled module in a fixed
// order, whatever their order in the file. No module's failure stops the ones after it.
#ifndef KELMORA_STARTUP_STARTUP_H
#define KELMORA_STARTUP_STARTUP_H
#include "core/path_buffer.h"
#include "startup/kelmora_modules.h"

#include <cstddef>
#include <string>
#include <vector>

class PluginConfig;

extern const char* const kelmoraVersion;

// One module's part of a start, worked out before anything is written.
struct ModulePlan {
    const KelmoraModule* module = nullptr;
    bool on = false;       // kelmora.xml switches it on
    bool idle = false;     // on, but given nothing to do (a ratio of 1): no line, no set-up
    bool failed = false;   // what it is given could not be worked out (no memory)
    ModuleRequest request; // what its set-up is handed
    std::string shown;     // a data file's path as its lines name it; a ratio as written
    std::vector<std::string> unreachableFolders;  // PatchFolder texts that name no folder the game can reach
    bool patches = true;   // what the game's code says of it
    std::string refusal;   // when not: why
};

// A start as kelmora.xml and the game's code make it: the debug outputs and, in start-up
// order, every module.
struct StartupPlan {
    bool console = false;
    bool log = false;
    PathBuffer logPath;  // log.txt in the plug-in folder
    GameVerdict game;  // looked at only when a module is on
    std::vector<ModulePlan> modules;
};

// The pure step: reads the configuration and the game's code, changes nothing, says nothing.
StartupPlan planStartup(PluginConfig& config, const GameCode& code);
// The same on a game whose code is judged already (kelmora-check and kelmora-run, on the
// game's executable file): what the plug-in would plan in that game.
StartupPlan planStartup(PluginConfig& config, const GameVerdict& game);
// The modules' part of the plan carried out, in order, with their lines.
void carryOutModules(StartupPlan& plan);

// The whole start, on process attach: the plan, the outputs, the banner, the modules.
void runStartup();


#endif
