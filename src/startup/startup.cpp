#include "startup/startup.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "startup/kelmora_modules.h"
#include "core/path_buffer.h"
#include "core/plugin_config.h"
#include "kelmora_version.h"
#include "patch/patch_plan.h"
#include "speed/speed_adjust.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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
void applyConsoleOption(bool console) {
    setConsoleOutput(false);
    if (!console) return;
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

// What applying the Log option came to.
struct [[nodiscard]] LogOutcome {
    bool created = true;    // Log on: log.txt could be created; false: Log counts as off
    EarlierLogFate earlier; // Log off: what became of an earlier start's log.txt
};

// Log on: log.txt in the plug-in folder, emptied; one that cannot be created leaves Log off,
// so nothing is written to a file never opened. Log off: an earlier start's log.txt goes, so
// that it cannot pass for this start's.
LogOutcome applyLogOption(bool log, const PathBuffer& logPath) {
    LogOutcome outcome;
    if (log)
        outcome.created = openDebugLog(logPath.text());
    else
        outcome.earlier = earlierLogFate(logPath.text(), true);
    return outcome;
}

// The module's file attribute, resolved against the plug-in folder, into path (wide: a
// UTF-8 kelmora.xml may name a file outside the ANSI code page). Returns the path tried, as
// the module's line names it (also where the joined path would be too long to open).
std::string resolveModuleFile(PluginConfig& config, const char* module, std::wstring& path) {
    const std::string written = config.moduleAttribute(module, "file");
    path = config.resolveWidePath(written);
    return config.triedPath(written, path);
}

// What the module is given, worked out from its entry.
void planInput(PluginConfig& config, ModulePlan& plan) {
    const KelmoraModule& module = *plan.module;
    switch (module.takes) {
    case ModuleInput::DataFile:
        plan.shown = resolveModuleFile(config, module.name, plan.request.file);
        break;
    case ModuleInput::PatchFolders: {
        // Kept by the archive patching for the rest of the process once its hooks are in.
        plan.request.folders = std::make_unique<std::vector<std::string>>();
        std::vector<std::string> written;
        config.moduleChildTexts(module.name, "PatchFolder", written);
        for (const std::string& text : written) {
            std::string folder;
            if (config.patchFolderText(text, folder))
                plan.request.folders->push_back(folder);
            else
                plan.unreachableFolders.push_back(config.shownPath(text));
        }
        break;
    }
    case ModuleInput::Ratio: {
        plan.shown = config.moduleAttribute(module.name, "ratio");
        const RatioReading reading = readRatio(plan.shown);
        // A ratio of 1 leaves the clock as it is: nothing to plant, nothing to say.
        plan.idle = !reading.setsUp;
        plan.request.ratio = static_cast<float>(reading.value);
        break;
    }
    }
}

// The line of a module that was set up: its outcome, or why it wrote nothing all the same
// (a place that cannot be written).
void logOutcome(const ModulePlan& plan, const SetUpOutcome& outcome, const GameRecognition& game) {
    const KelmoraModule& module = *plan.module;
    if (!outcome.plan.written()) {
        DebugLog("%s", refusalLine(module, outcome.plan, game).c_str());
        return;
    }
    switch (module.takes) {
    case ModuleInput::DataFile:
        if (outcome.loaded || !module.announcesFailedLoad)
            DebugLog("Module(%s) is enable, %s is loaded\n", module.announced(), plan.shown.c_str());
        else
            DebugLog("Module(%s) is enable, but fail to load %s\n", module.announced(), plan.shown.c_str());
        break;
    case ModuleInput::PatchFolders:
        DebugLog("Module(%s) is enable\n", module.announced());
        break;
    case ModuleInput::Ratio:
        DebugLog("Module(%s) is enable, ratio is %s\n", module.announced(), plan.shown.c_str());
        break;
    }
}

// One module's plan carried out: its lines, then its set-up unless the game's code refuses it.
void carryOutModule(ModulePlan& plan, const GameRecognition& game) {
    const KelmoraModule& module = *plan.module;
    for (const std::string& folder : plan.unreachableFolders)
        DebugLog("PatchFolder %s cannot be reached: its name has characters the ANSI code page lacks, and it "
                 "has no short name; it is not searched\n", folder.c_str());
    if (plan.idle) return;
    if (!plan.patches) {
        DebugLog("%s", refusalLine(module, plan.refusal).c_str());
        return;
    }
    logOutcome(plan, module.setUp(plan.request), game);
}

// One module's part of start-up, kept from stopping the modules after it: whatever it throws
// (in practice, no memory) ends that module alone, with a line that says so.
template <typename Step>
void runGuarded(const KelmoraModule& module, Step step) {
    try {
        step();
    } catch (...) {
        DebugLog("Module(%s) is enable, but its set-up failed\n", module.announced());
    }
}

// The plan, the game's code judged already; judged false: it could not be (no memory).
StartupPlan planWith(PluginConfig& config, const GameVerdict& game, bool judged) {
    StartupPlan plan;
    plan.console = config.isDebugOptionOn("Console");
    plan.log = config.isDebugOptionOn("Log");
    plan.logPath.assign("log.txt");
    config.resolvePath(plan.logPath);
    plan.game = game;
    for (const KelmoraModule& module : kelmoraModules) {
        ModulePlan modulePlan;
        modulePlan.module = &module;
        modulePlan.on = config.isModuleEnabled(module.name);
        if (modulePlan.on) {
            try {
                if (!judged) throw std::bad_alloc();
                planInput(config, modulePlan);
                const ModuleGameVerdict& verdict = plan.game.of(module);
                modulePlan.patches = verdict.patches;
                modulePlan.refusal = verdict.reason;
            } catch (...) {
                modulePlan.failed = true;
            }
        }
        plan.modules.push_back(std::move(modulePlan));
    }
    return plan;
}

} // namespace

StartupPlan planStartup(PluginConfig& config, const GameCode& code) {
    // The game's code is looked at only for a start that would patch it.
    bool anyOn = false;
    for (const KelmoraModule& module : kelmoraModules) anyOn = anyOn || config.isModuleEnabled(module.name);
    GameVerdict game;
    bool judged = true;
    try {
        if (anyOn) game = judgeGameCode(code);
    } catch (...) {
        judged = false;  // every module that is on then says its set-up failed
    }
    return planWith(config, game, judged);
}

StartupPlan planStartup(PluginConfig& config, const GameVerdict& game) { return planWith(config, game, true); }

void carryOutModules(StartupPlan& plan) {
    // In the modules' own order, whatever their order in the file.
    for (ModulePlan& modulePlan : plan.modules) {
        if (!modulePlan.on) continue;
        runGuarded(*modulePlan.module, [&] {
            if (modulePlan.failed) throw std::bad_alloc();
            carryOutModule(modulePlan, plan.game.game);
        });
    }
}

void runStartup() {
    bool gameFolderNameLost = false;
    PathBuffer::exeFolder(&gameFolderNameLost);
    if (gameFolderNameLost) reportUnnamedGameFolder();

    PluginConfig config;
    // A missing or broken file answers every question as "off".
    config.load();
    StartupPlan plan = planStartup(config, GameCode::running());

    applyConsoleOption(plan.console);
    const LogOutcome log = applyLogOption(plan.log, plan.logPath);

    DebugLog("kelmora %s - the game changed in memory, its files untouched\n", kelmoraVersion);
    if (!log.created) DebugLog("Log is off: %s cannot be created\n", plan.logPath.text());
    if (log.earlier.fate == EarlierLog::Stays)
        DebugLog("Log is off, but %s of an earlier start cannot be removed or emptied (error %lu): it does not "
                 "describe this start\n",
                 plan.logPath.text(), log.earlier.error);
    carryOutModules(plan);
}
