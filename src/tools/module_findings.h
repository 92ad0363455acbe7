// The game's code verdict of each patching module read together with kelmora.xml: a module
// whose code differs matters only when the configuration switches it on, for the plug-in
// leaves every other one alone anyway. kelmora-check and kelmora-run say the same of a game
// through this one reading.
#ifndef KELMORA_TOOLS_MODULE_FINDINGS_H
#define KELMORA_TOOLS_MODULE_FINDINGS_H

#include "tools/executable_check.h"

#include <string>
#include <vector>

class PluginConfig;

struct ModuleFinding {
    ModuleCodeVerdict verdict;
    bool enabled = false;  // kelmora.xml switches the module on

    // The module is on and its code differs: the plug-in will patch nothing of it.
    bool matters() const { return enabled && !verdict.matches; }
    // verdict.line(), with " (the module is off)" after the line of one that differs but is off.
    std::string line() const;
};

// One finding per module of a comparable verdict, in its order; then, when the code of no
// module matches in full, one for each module that patches no code of its own and is on.
std::vector<ModuleFinding> moduleFindings(const ExecutableVerdict& verdict, PluginConfig& config);

#endif
