/*
 * Answers queries on kelmora.xml and turns the paths written in it into ones that can be opened.
 * The queries share the one position of reader_, so each starts with enterSection, which returns
 * to the top, and they can be called in any order. load comes first: it fills the reader and sets
 * encoding_, by which the path methods decode the raw text that moduleAttribute and
 * moduleChildTexts hand out. resolveWidePath serves file attributes, patchFolderText the folders
 * of the archive patching.
 */
#include "core/plugin_config.h"

#include "core/ansi_text.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

const char* const switchOn = "1";

} // namespace

// A game folder that cannot be named leaves the plug-in folder empty: "kelmora" alone would
// name a folder of the current directory.
PluginConfig::PluginConfig() : pluginFolder_(joinedPath(PathBuffer::exeFolder(), "kelmora")) {}

PluginConfig::PluginConfig(const PathBuffer& pluginFolder) : pluginFolder_(pluginFolder) {}

PluginConfig::~PluginConfig() {}

bool PluginConfig::load() {
    // A game folder too long to name the plug-in folder in leaves it empty: the file name
    // alone would be taken from the current directory, which is not the plug-in folder.
    encoding_ = EncodingVerdict();
    if (pluginFolder_.text()[0] == '\0') return false;
    const bool loaded = reader_.load(pluginFolder_.join("kelmora.xml").text());
    if (loaded) encoding_ = detectTextEncoding(reader_.text());
    return loaded;
}

bool PluginConfig::enterSection(const char* section) {
    reader_.resetPosition();
    // Each find reaches only the first element of its name at its level.
    for (const char* level : {"KELMORA", "Configuration", section}) {
        if (!reader_.findElement(level)) return false;
        reader_.intoElement();
    }
    return true;
}

// Searches on from the reader's position and adds to entry without resetting it, so repeated calls
// walk the list. On success the reader stands on the match, ready for getAttribute or intoElement.
// With entries A, B, A, two calls for A give entry 1 and then 3.
bool PluginConfig::findModule(const char* module, int& entry) {
    while (reader_.findElement("Module")) {
        ++entry;
        if (reader_.getAttribute("name") == module) return true;
    }
    return false;
}

bool PluginConfig::isDebugOptionOn(const char* option) {
    return enterSection("Debug") && reader_.findElement(option) && reader_.getData() == switchOn;
}

bool PluginConfig::isModuleEnabled(const char* module) { return enablingModuleEntry(module) != 0; }

int PluginConfig::moduleEntry(const char* module) {
    int entry = 0;
    return enterSection("Modules") && findModule(module, entry) ? entry : 0;
}

int PluginConfig::enablingModuleEntry(const char* module) {
    if (!enterSection("Modules")) return 0;
    // A later entry of the same name may enable what an earlier one does not.
    int entry = 0;
    while (findModule(module, entry))
        if (reader_.getAttribute("enable") == switchOn) return entry;
    return 0;
}

std::string PluginConfig::moduleAttribute(const char* module, const char* attribute) {
    int entry = 0;
    if (!enterSection("Modules") || !findModule(module, entry)) return std::string();
    return reader_.getAttribute(attribute);
}

bool PluginConfig::moduleChildTexts(const char* module, const char* childTag,
                                    std::vector<std::string>& texts) {
    int entry = 0;
    if (!enterSection("Modules") || !findModule(module, entry)) return false;
    // Goes down into the entry, so that the search sees its own children and not the elements
    // beside it.
    reader_.intoElement();
    while (reader_.findElement(childTag)) texts.push_back(reader_.getData());
    return true;
}

PathBuffer PluginConfig::resolvePath(PathBuffer& path) const {
    // An empty path counts as relative and joins to the plug-in folder itself, so an empty
    // attribute resolves to that folder, not to nothing.
    if (path.isRelative()) path = joinedPath(pluginFolder_, path.text());
    return path;
}

std::wstring PluginConfig::decodedPath(const std::string& written) const {
    return encoding_.encoding == TextEncoding::Utf8 ? wideTextFromUtf8(written.c_str()) : wideText(written.c_str());
}

std::string PluginConfig::shownPath(const std::string& written) const {
    return encoding_.encoding == TextEncoding::Utf8 ? ansiText(decodedPath(written).c_str()) : written;
}

bool PluginConfig::holdsInCodePage(const std::string& written) const {
    if (encoding_.encoding == TextEncoding::Ansi || written.empty()) return true;
    const std::wstring wide = decodedPath(written);
    return survivesAnsiCodePage(wide.c_str(), ansiText(wide.c_str()));
}

std::wstring PluginConfig::resolveWidePath(const std::string& written) const {
    if (holdsInCodePage(written)) {
        PathBuffer path(shownPath(written).c_str());
        resolvePath(path);
        return wideText(path.text());
    }
    const std::wstring wide = decodedPath(written);
    std::wstring joined = wide;
    if (PathIsRelativeW(wide.c_str())) {
        if (pluginFolder_.text()[0] == '\0') return std::wstring();
        // Joined as strings, not through PathBuffer, so its 259-byte limit does not apply here.
        joined = wideText(pluginFolder_.text()) + L"\\" + wide;
    }
    // As the ANSI join does: "." and ".." taken out, '/' read as '\'.
    const DWORD length = GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
    if (length == 0) return joined;
    std::wstring full(length, L'\0');
    const DWORD used = GetFullPathNameW(joined.c_str(), length, &full[0], nullptr);
    // The first call counts the terminating NUL, the second does not: C:\a\b.xml gives length 11
    // and used 10, and the resize drops the spare character.
    if (used == 0 || used >= length) return joined;
    full.resize(used);
    return full;
}

std::string PluginConfig::triedPath(const std::string& written, const std::wstring& resolved) const {
    if (!resolved.empty()) return ansiText(resolved.c_str());
    const std::string shown = shownPath(written);
    if (pluginFolder_.text()[0] == '\0' || !PathIsRelativeW(decodedPath(written).c_str())) return shown;
    // With a folder of 250 bytes and a name of 20 the join passes 259 and resolved is empty; this
    // text still names both.
    return std::string(pluginFolder_.text()) + "\\" + shown;
}

bool PluginConfig::patchFolderText(const std::string& written, std::string& folder) const {
    if (holdsInCodePage(written)) {
        folder = shownPath(written);
        return true;
    }
    // The text is copied into folder before the temporary PathBuffer goes, whose destructor zeroes
    // its bytes.
    folder = PathBuffer::fromWidePath(resolveWidePath(written).c_str()).text();
    return !folder.empty();
}
