/*
 * Loads the plug-in folder's configuration and asks it about the start-up modules in turn,
 * stopping at the first enabled one.
 */
#include "core/configuration_state.h"

#include "core/plugin_config.h"

#include <windows.h>

const char* const startupModuleOrder[5] = {"MusicSelector", "StadiumSelector", "AFSPatch", "SpeedAdjust",
                                           "ExhibitionCategorySelector"};

ConfigurationState configurationState(const PathBuffer& pluginFolder) {
    PluginConfig config(pluginFolder);
    if (!config.load()) {
        // Asked only after a failed load, to tell the two failures apart; any error in reading the
        // attributes counts as Missing.
        const DWORD attributes = GetFileAttributesA(pluginFolder.join("kelmora.xml").text());
        return attributes == INVALID_FILE_ATTRIBUTES ? ConfigurationState::Missing : ConfigurationState::NotLoaded;
    }
    for (const char* module : startupModuleOrder)
        if (config.isModuleEnabled(module)) return ConfigurationState::SomethingOn;
    return ConfigurationState::NothingOn;
}
