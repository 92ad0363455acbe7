// plugin-arrival: when kelmora.dll came into the stand-in's process. A launcher that loads
// the plug-in into the game before the game's code runs shows here as "before-start"; the
// stand-in's own LoadLibraryA as "after-start". Prints one tab-separated line:
// plugin-arrival, then before-start, after-start or absent.
#include "command.h"

#include <windows.h>

#include <cstdio>

namespace {

bool pluginInProcess() { return GetModuleHandleA("kelmora.dll") != nullptr; }

// Taken while the stand-in's static objects are built, before its main runs and before it
// loads any plug-in of its own.
const bool pluginPresentAtStart = pluginInProcess();

int printPluginArrival(const standin::Arguments&) {
    const char* arrival = pluginPresentAtStart ? "before-start"
                          : pluginInProcess()  ? "after-start"
                                               : "absent";
    std::printf("plugin-arrival\t%s\n", arrival);
    return 0;
}

const standin::CommandRegistration registration(
    {"plugin-arrival", 0, printPluginArrival,
     "plugin-arrival            when kelmora.dll came in: before-start, after-start or absent"});

} // namespace
