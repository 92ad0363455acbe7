// The accessor over kelmora.xml in the plug-in folder (the folder "kelmora" beside the
// game's executable). Every query walks from the top of the document; a missing file or
// level gives the absent answer: false, or the empty text.
#ifndef KELMORA_CORE_PLUGIN_CONFIG_H
#define KELMORA_CORE_PLUGIN_CONFIG_H
#include "core/path_buffer.h"
#include "xml/xml_document.h"

#include <string>
#include <vector>

class PluginConfig {
public:
    // The plug-in folder of the running game.
    PluginConfig();
    // A given plug-in folder (tests, tools).
    explicit PluginConfig(const PathBuffer& pluginFolder);
    virtual ~PluginConfig();
    PluginConfig(const PluginConfig&) = delete;
    PluginConfig& operator=(const PluginConfig&) = delete;

    // Reads kelmora.xml from the plug-in folder; true when read and parsed.
    bool load();

    // option: "Console" or "Log". On only for the exact text "1".
    bool isDebugOptionOn(const char* option);
    // Any Module entry with this name and enable "1" enables it.
    bool isModuleEnabled(const char* module);
    // Module entries are numbered from 1 in document order among the Module elements of
    // Modules. The first entry with this name, which gives its attributes and children,
    // and the first with this name and enable "1"; 0 when there is none.
    int moduleEntry(const char* module);
    int enablingModuleEntry(const char* module);
    // From the first Module entry with this name, whatever its enable.
    std::string moduleAttribute(const char* module, const char* attribute);
    // Appends the text of every childTag child of the first Module entry with this name;
    // true when that entry exists (the list is unchanged otherwise).
    bool moduleChildTexts(const char* module, const char* childTag,
                          std::vector<std::string>& texts);
    // A relative path (the empty text included) is taken from the plug-in folder: the
    // argument becomes the absolute path, which is also the result.
    // With no plug-in folder (empty) a relative path resolves to the empty text, which names
    // nothing.
    PathBuffer resolvePath(PathBuffer& path) const;

    const PathBuffer& pluginFolder() const { return pluginFolder_; }
    // The reader's message about the last load: why it failed, or the size read.
    const std::string& loadErrorText() const { return reader_.errorText(); }

private:
    // From the top to inside KELMORA/Configuration/section.
    bool enterSection(const char* section);
    // Inside Modules, on to the next Module whose name is module; entry counts the Module
    // elements passed, that one included.
    bool findModule(const char* module, int& entry);

    XmlDocument reader_;
    PathBuffer pluginFolder_;
};

#endif
