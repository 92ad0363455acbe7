#include "core/startup.h"

#include "afs/afs_hooks.h"
#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "core/kelmora_modules.h"
#include "core/path_buffer.h"
#include "core/plugin_config.h"
#include "kelmora_version.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"
#include "speed/speed_adjust.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

const char* const kelmoraVersion = KELMORA_VERSION_TEXT;

namespace {

bool deviceOpens(const char* device) {
    const HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

// Console on: a console window for the process, with the standard output and input
// streams on it. The console request fails when the process has one already; that is
// fine. Reopening closes a stream before it opens the device, so a stream is reopened only
// on a device that opens: without any console the streams keep leading where they did.
void applyConsoleOption(PluginConfig& config) {
    setConsoleOutput(false);
    if (!config.isDebugOptionOn("Console")) return;
    AllocConsole();
    if (deviceOpens("CONOUT$") && !std::freopen("CONOUT$", "w+t", stdout)) return;
    if (deviceOpens("CONIN$")) std::freopen("CONIN$", "r+t", stdin);
    setConsoleOutput(true);
}

// A game folder whose name the ANSI code page cannot hold, long or short, leaves no
// configuration to read and no log to write: the console is the one place left to say so.
void reportUnnamedGameFolder() {
    // Where no console can be had, the standard output as it is: a game started from a
    // console or with its output taken still shows the line.
    AllocConsole();
    if (deviceOpens("CONOUT$")) std::freopen("CONOUT$", "w+t", stdout);
    std::printf("kelmora %s: the game folder's name has characters the system's ANSI code page lacks, and no "
                "short name without them: kelmora\\kelmora.xml cannot be read, nothing is done\n",
                kelmoraVersion);
    std::fflush(stdout);
}

// Log on: log.txt in the plug-in folder, emptied. Returns false when it is asked for and
// cannot be created; Log then counts as off, so nothing is written to a stream never opened.
// Log off: an earlier start's log.txt goes, so that it cannot pass for this start's; the
// error, when it cannot, in discardError.
bool applyLogOption(PluginConfig& config, PathBuffer& logPath, unsigned long& discardError) {
    logPath.assign("log.txt");
    config.resolvePath(logPath);
    discardError = 0;
    if (!config.isDebugOptionOn("Log")) {
        discardError = discardEarlierLog(logPath.text());
        return true;
    }
    return openDebugLog(logPath.text());
}

// The module's file attribute, resolved against the plug-in folder, into path (wide: a
// UTF-8 kelmora.xml may name a file outside the ANSI code page). Returns the text for the
// module's message: the path, or the attribute as written when it gives no path (too long
// to join with the plug-in folder), so that the line still names the file.
std::string resolveModuleFile(PluginConfig& config, const char* module, std::wstring& path) {
    const std::string written = config.moduleAttribute(module, "file");
    path = config.resolveWidePath(written);
    return config.triedPath(written, path);
}

// What the modules' known code says of this program, looked at once before any module
// writes: a module's own hooks would hide the game's code from a later look.
GameRecognition recognisedAtStart;

void logRefusal(const char* module, const PlanResult& result) {
    DebugLog("%s", refusalLine(*moduleNamed(module), result, recognisedAtStart).c_str());
}

// The selectors and the speed module patch no code of their own: they write only into the
// game kelmora knows. In any other program they say why, in one line, and write nothing.
bool refusedOutsideTheKnownGame(const char* module) {
    const GameRecognition& game = recognisedAtStart;
    if (game.knownBuild) return false;
    PlanResult own;
    const bool outsideTheImage =
        !planMatches(moduleNamed(module)->plan(), mainImageExtent(), &own) && own.outcome == PlanResult::NotTheGame;
    if (outsideTheImage)
        logRefusal(module, own);  // its own place lies outside the program: that says it most plainly
    else if (!game.holdsGameCode)
        DebugLog("Module(%s) is enable, but %s patches nothing: this program is not the game (the game's "
                 "code is at none of the %u places kelmora knows)\n",
                 module, module, static_cast<unsigned>(game.knownPlaces));
    else
        DebugLog("Module(%s) is enable, but %s patches nothing: the game is not the build kelmora knows "
                 "(the code of no module matches in full)\n", module, module);
    return true;
}

// MusicSelector and StadiumSelector: "Module(<name>) is enable, <path> is loaded" or
// "Module(<name>) is enable, but fail to load <path>".
template <typename Selector>
void runSelector(PluginConfig& config, const char* module) {
    std::wstring path;
    const std::string shown = resolveModuleFile(config, module, path);
    if (refusedOutsideTheKnownGame(module)) return;
    Selector selector;
    PlanResult written;
    const bool loaded = selector.load(path.c_str(), &written);
    if (!written.written())
        logRefusal(module, written);
    else if (loaded)
        DebugLog("Module(%s) is enable, %s is loaded\n", module, shown.c_str());
    else
        DebugLog("Module(%s) is enable, but fail to load %s\n", module, shown.c_str());
}

void runAfsPatch(PluginConfig& config) {
    // Kept by the archive patching for the rest of the process once its hooks are in.
    auto folders = std::make_unique<PatchFolderList>();
    std::vector<std::string> written;
    config.moduleChildTexts("AFSPatch", "PatchFolder", written);
    for (const std::string& text : written) {
        std::string folder;
        if (config.patchFolderText(text, folder))
            folders->push_back(folder);
        else
            DebugLog("PatchFolder %s cannot be reached: its name has characters the ANSI code page lacks, and it "
                     "has no short name; it is not searched\n", config.shownPath(text).c_str());
    }
    PlanResult result;
    if (!installAfsHooks(std::move(folders), &result)) {
        logRefusal("AFSPatch", result);
        return;
    }
    DebugLog("Module(LoadAfsHook) is enable\n");
}

void runSpeedAdjust(PluginConfig& config) {
    const std::string ratioText = config.moduleAttribute("SpeedAdjust", "ratio");
    const RatioReading reading = readRatio(ratioText);
    if (!reading.setsUp) return;
    if (refusedOutsideTheKnownGame("SpeedAdjust")) return;
    PlanResult result;
    if (!installSpeedAdjust(static_cast<float>(reading.value), &result)) {
        logRefusal("SpeedAdjust", result);
        return;
    }
    DebugLog("Module(SpeedAdjust) is enable, ratio is %s\n", ratioText.c_str());
}

void runExhibitionCategorySelector(PluginConfig& config) {
    std::wstring path;
    const std::string shown = resolveModuleFile(config, "ExhibitionCategorySelector", path);
    // The message is the same whatever the data file gives; only a game whose places differ
    // or cannot be written has a line of its own.
    PlanResult result;
    ExhibitionCategorySelector::load(path.c_str(), &result);
    if (!result.written())
        logRefusal("ExhibitionCategorySelector", result);
    else
        DebugLog("Module(ExhibitionCategorySelector) is enable, %s is loaded\n", shown.c_str());
}

// One module's set-up, kept from stopping the modules after it: whatever it throws (in
// practice, no memory) ends that module alone, with a line that says so.
template <typename SetUp>
void runGuarded(const char* module, SetUp setUp) {
    try {
        setUp();
    } catch (...) {
        DebugLog("Module(%s) is enable, but its set-up failed\n", module);
    }
}

using ModuleSetUp = void (*)(PluginConfig&);

// The set-up of each module of the module list, found by its name.
ModuleSetUp setUpOf(const KelmoraModule& module) {
    static const struct {
        const char* name;
        ModuleSetUp setUp;
    } setUps[] = {
        {"MusicSelector", [](PluginConfig& config) { runSelector<MusicSelector>(config, "MusicSelector"); }},
        {"StadiumSelector", [](PluginConfig& config) { runSelector<StadiumSelector>(config, "StadiumSelector"); }},
        {"AFSPatch", runAfsPatch},
        {"SpeedAdjust", runSpeedAdjust},
        {"ExhibitionCategorySelector", runExhibitionCategorySelector},
    };
    for (const auto& entry : setUps)
        if (std::strcmp(entry.name, module.name) == 0) return entry.setUp;
    return nullptr;
}

} // namespace

void runStartup() {
    bool gameFolderNameLost = false;
    PathBuffer::exeFolder(&gameFolderNameLost);
    if (gameFolderNameLost) reportUnnamedGameFolder();

    PluginConfig config;
    // A missing or broken file answers every question as "off".
    config.load();

    PathBuffer path;
    applyConsoleOption(config);
    unsigned long discardError = 0;
    const bool logCreated = applyLogOption(config, path, discardError);

    DebugLog("kelmora %s - the game changed in memory, its files untouched\n", kelmoraVersion);
    if (!logCreated) DebugLog("Log is off: %s cannot be created\n", path.text());
    if (discardError)
        DebugLog("Log is off, but %s of an earlier start cannot be removed or emptied (error %lu): it does not "
                 "describe this start\n",
                 path.text(), discardError);

    recognisedAtStart = recogniseGame();
    // In the modules' own order, whatever their order in the file.
    for (const KelmoraModule& module : kelmoraModules) {
        const ModuleSetUp setUp = setUpOf(module);
        if (setUp && config.isModuleEnabled(module.name)) runGuarded(module.announcedAs, [&] { setUp(config); });
    }
}

