/*
 * Sorts a plug-in folder's kelmora.xml into one of four states, using the plug-in's own loader and
 * module list.
 */
#include "tools/configuration_state.h"

#include "startup/kelmora_modules.h"
#include "core/plugin_config.h"

#include <windows.h>

ConfigurationState configurationState(const PathBuffer& pluginFolder) {
    PluginConfig config(pluginFolder);
    if (!config.load()) {
        // A failed load does not tell absent from unreadable, so the file's attributes decide.
        const DWORD attributes = GetFileAttributesA(pluginFolder.join("kelmora.xml").text());
        return attributes == INVALID_FILE_ATTRIBUTES ? ConfigurationState::Missing : ConfigurationState::NotLoaded;
    }
    for (const KelmoraModule& module : kelmoraModules)
        if (config.isModuleEnabled(module.name)) return ConfigurationState::SomethingOn;
    return ConfigurationState::NothingOn;
}
