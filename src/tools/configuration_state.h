// Whether kelmora.xml switches anything on, as start-up reads it: for the tools that tell a
// player why the game would run unchanged (the checker, the launcher).
#ifndef KELMORA_TOOLS_CONFIGURATION_STATE_H
#define KELMORA_TOOLS_CONFIGURATION_STATE_H

#include "core/path_buffer.h"

enum class ConfigurationState {
    Missing,      // no kelmora.xml in the plug-in folder
    NotLoaded,    // there, but unreadable or not a document the reader takes
    NothingOn,    // loaded, and no module is enabled
    SomethingOn,  // loaded, and at least one module is enabled
};

ConfigurationState configurationState(const PathBuffer& pluginFolder);

#endif
