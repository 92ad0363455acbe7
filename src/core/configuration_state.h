// Whether kelmora.xml switches anything on, as start-up reads it: for the tools that tell a
// player why the game would run unchanged (the checker, the launcher).
#ifndef KELMORA_CORE_CONFIGURATION_STATE_H
#define KELMORA_CORE_CONFIGURATION_STATE_H

#include "core/path_buffer.h"

// The modules in the order start-up visits them, by their names in kelmora.xml.
extern const char* const startupModuleOrder[5];

enum class ConfigurationState {
    Missing,      // no kelmora.xml in the plug-in folder
    NotLoaded,    // there, but unreadable or not a document the reader takes
    NothingOn,    // loaded, and no module is enabled
    SomethingOn,  // loaded, and at least one module is enabled
};

ConfigurationState configurationState(const PathBuffer& pluginFolder);

#endif
