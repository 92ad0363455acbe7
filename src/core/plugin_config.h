// The accessor over kelmora.xml in the plug-in folder (the folder "kelmora" beside the
// game's executable). Every query walks from the top of the document; a missing file or
// level gives the absent answer: false, or the empty text.
#ifndef KELMORA_CORE_PLUGIN_CONFIG_H
#define KELMORA_CORE_PLUGIN_CONFIG_H
#include "core/path_buffer.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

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

    // Paths and file names (file attributes, PatchFolder texts) read as UTF-8 when the file
    // is UTF-8 (a byte-order mark; a declaration of UTF-8 over UTF-8 bytes; no declaration
    // and UTF-8 bytes), else in the ANSI code page. The ANSI code page until a file loads.
    const EncodingVerdict& textEncoding() const { return encoding_; }
    // A path or file name as written in the file, in wide characters.
    std::wstring decodedPath(const std::string& written) const;
    // The same in the ANSI code page, '?' for each character it lacks: as messages show it.
    std::string shownPath(const std::string& written) const;
    // The ANSI code page holds every character of it (always so in an ANSI file).
    bool holdsInCodePage(const std::string& written) const;
    // A file attribute's path, absolute, in wide characters, for opening through the wide
    // API. A path that the ANSI code page holds resolves exactly as resolvePath does (empty
    // when that is empty).
    std::wstring resolveWidePath(const std::string& written) const;
    // The path that was tried for a file attribute, in the ANSI code page, as the messages
    // name it: resolved, its resolveWidePath; where a relative path is too long to join
    // with the plug-in folder (resolved is empty), the two texts side by side all the same.
    std::string triedPath(const std::string& written, const std::wstring& resolved) const;
    // A PatchFolder text as the archive patching's ANSI paths hold it: in the code page when
    // it holds every character, else the short (8.3) form of the folder it names. False when
    // neither names it (no such folder, or no short name): the folder cannot be reached.
    bool patchFolderText(const std::string& written, std::string& folder) const;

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
    EncodingVerdict encoding_;
};

#endif
