/*
 * Checks a game folder's kelmora.xml and what it leads to, and reports what the game will make of
 * it. checkGameFolder gives up early when there is no usable folder, makes the samples when asked
 * to, and then runs one Configuration. Its check() loads the file in two views, walks the
 * structure, which fills entries_, and then prints the state of the debug options and of each
 * module. The show methods take their values from config_ and look up the matching element in
 * entries_ by entry number, so they can point to a line only after checkStructure has run.
 */
#include "game_folder_check.h"

#include "afs/afs_folder_watch.h"
#include "afs/afs_patch_table.h"
#include "archives.h"
#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "tools/configuration_state.h"
#include "startup/kelmora_modules.h"
#include "core/plugin_config.h"
#include "startup/startup.h"
#include "data_files.h"
#include "element_checks.h"
#include "first_install.h"
#include "installed_plugin.h"
#include "speed/speed_adjust.h"
#include "xml_outline.h"

#include <windows.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Start-up's order.
const Names moduleNames = [] {
    // Holds pointers to the names in the module table, not copies.
    Names names;
    for (const KelmoraModule& module : kelmoraModules) names.push_back(module.name);
    return names;
}();

// The module that takes patch folders, named in the lines about PatchFolder elements.
const char* patchFolderModule() {
    for (const KelmoraModule& module : kelmoraModules)
        if (module.takes == ModuleInput::PatchFolders) return module.name;
    // An empty string rather than null, since the caller appends the result to a message.
    return "";
}

// An absent attribute reads as empty and so passes as a plain "off". Texts such as "true" or "1 "
// do not pass, and their callers report them.
bool isSwitchText(const std::string& text) { return text.empty() || text == "0" || text == "1"; }

// The casts are needed because isspace is undefined for negative values, which a plain char gives
// for letters beyond ASCII.
bool hasEdgeSpace(const std::string& text) {
    return !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                             std::isspace(static_cast<unsigned char>(text.back())));
}

// The exact value of a single-precision number in decimal.
std::string exactValue(float value) {
    // A single-precision number has at most 112 significant decimal digits, so 120 show it
    // exactly, and %g drops the trailing zeros: 1.1 becomes 1.10000002384185791015625. The buffer
    // also has room for sign, point and exponent.
    char text[160];
    std::snprintf(text, sizeof text, "%.120g", static_cast<double>(value));
    return text;
}

// A factor as short as it reads: 1.25, 2, 1e+09.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// A span of time in its largest whole unit, rounded down: "15 minutes", "3 days".
std::string duration(double seconds) {
    const struct {
        double length;
        const char* one;
        const char* many;
    } units[] = {{86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"}};
    // The units run from long to short and the first that fits wins: 5400 seconds are "1 hour",
    // and 59 seconds fall through to the line below.
    for (const auto& unit : units)
        if (seconds >= unit.length)
            return numbered(static_cast<long long>(seconds / unit.length), unit.one, unit.many);
    return numbered(static_cast<long long>(seconds), "second", "seconds");
}

// Given for a missing kelmora.xml unless an attempt to make it has just failed.
const std::string makeConfigurationAdvice =
    "double-click kelmora-check.bat (or run kelmora-check.exe --setup) to make it and the data files "
    "from kelmora\\samples with every module off, then set enable=\"1\" on the modules you want";

// kelmora-check.bat would fail again: what to do instead.
const std::string unmadeConfigurationAdvice =
    "it could not be made here (see the problem above): copy kelmora.xml from kelmora\\samples into the kelmora "
    "folder yourself; where the folder may not be written to (error 5, as for a game under C:\\Program Files), "
    "right-click kelmora-check.bat and choose Run as administrator, or move the game to a folder of your own; "
    "then set enable=\"1\" on the modules you want";

// Beyond this factor, or below its inverse, the game runs too far from its own pace to play.
constexpr double farRatio = 4.0;

// kelmora.xml: PluginConfig answers what start-up will do; the outline shows what of the
// file it passes over and where each Module entry stands.
class Configuration {
public:
    Configuration(CheckContext& context)
        : context_(context), config_(context.pluginFolder),
          path_(context.pluginFolder.join("kelmora.xml").text()),
          checks_(context.report, outline_, path_, "kelmora") {}

    void check();

private:
    Report& report() { return context_.report; }
    // Numbers count from 1, as config_ counts them, and 0 stands for no entry. Null for a number
    // outside the list, which is every number while entries_ is empty, as after a failed load.
    const OutlineElement* entry(int number) const {
        return number >= 1 && number <= static_cast<int>(entries_.size()) ? entries_[number - 1] : nullptr;
    }
    std::string entryText(int number) const;
    Place entryPlace(int number, const char* attribute = nullptr) const;

    // Reports the elements of parent that are not read; gives the first of each name in
    // firstOnly (or null).
    std::vector<const OutlineElement*> firstChildren(const OutlineElement& parent, const Names& firstOnly);
    // False when a problem says already that nothing is read.
    bool checkStructure();
    void checkDebugOption(const OutlineElement* option);
    void checkEntry(int number, const OutlineElement& element);

    void showModule(const KelmoraModule& module);
    void showEncoding();
    void showDataFile(const KelmoraModule& module);
    void showPatchFolders(const KelmoraModule& module);
    void showRatio(const KelmoraModule& module);
    void showGameSpeed(const std::string& text, float ratio, const Place& place);

    CheckContext& context_;
    PluginConfig config_;
    std::string path_;
    XmlOutline outline_;
    // Must stay declared after path_ and outline_: members are initialised in the order of
    // declaration, and this one copies the path and keeps a reference to the outline.
    ElementChecks checks_;
    // The pointers lead into the tree that outline_ owns, so they hold only until it is loaded
    // again.
    std::vector<const OutlineElement*> entries_;  // the Module elements of the first Modules
};

// Gives the number alone when the outline has no such element, so a message can be built even for
// a file that was not loaded.
std::string Configuration::entryText(int number) const {
    std::string text = "Module entry " + std::to_string(number);
    if (const OutlineElement* element = entry(number)) {
        int line = 0;
        int column = 0;
        outline_.position(element->offset, line, column);
        text += ", line " + std::to_string(line);
    }
    return text;
}

// Points as closely as it can: to the attribute if it is written, else to its element, else to the
// file as a whole.
Place Configuration::entryPlace(int number, const char* attribute) const {
    const OutlineElement* element = entry(number);
    if (!element) return Place(path_);
    const OutlineAttribute* written = attribute ? element->firstAttribute(attribute) : nullptr;
    return checks_.at(written ? written->offset : element->offset);
}

// The result runs parallel to firstOnly and holds null where a name does not occur. With {"Debug",
// "Modules"} and the children Modules, Debug, Modules it gives the Debug element and the first
// Modules; the second Modules is reported as skipped.
std::vector<const OutlineElement*> Configuration::firstChildren(const OutlineElement& parent,
                                                                const Names& firstOnly) {
    std::vector<const OutlineElement*> first(firstOnly.size(), nullptr);
    for (const OutlineElement& child : parent.children) {
        std::size_t kind = 0;
        while (kind < firstOnly.size() && child.name != firstOnly[kind]) ++kind;
        // The search ran through all the names without a match.
        if (kind == firstOnly.size()) {
            checks_.unknown(child, parent.name, firstOnly);
        } else if (first[kind]) {
            checks_.skipped(child, "only the first " + child.name + " in " + parent.name + " is read");
        } else {
            first[kind] = &child;
            // The empty list of known names makes every attribute of these elements a reported
            // one.
            checks_.attributes(child, child.name, {});
        }
    }
    return first;
}

void Configuration::checkDebugOption(const OutlineElement* option) {
    // An option that is not written is simply off and needs no message.
    if (!option) return;
    for (const OutlineElement& child : option->children)
        checks_.skipped(child, option->name + " is read as text only");
    // Empty text and "0" are taken as a deliberate off. Anything else but "1", such as "yes" or a
    // 1 with a blank beside it, probably was meant as on, so it is reported.
    if (!isSwitchText(option->data))
        report().problem(checks_.at(*option), option->name + " text " + quoted(option->data) +
                                                  " is not exactly 1: the option is off");
}

bool Configuration::checkStructure() {
    const OutlineElement& root = outline_.root();
    // The comparison is exact, so Kelmora fails here too; caseHint then points out the difference
    // in case.
    if (root.name != "KELMORA") {
        report().problem(checks_.at(root), "the root element is " + root.name +
                                               ", not KELMORA: nothing is read, everything is off" +
                                               caseHint(root.name, {"KELMORA"}));
        return false;
    }
    const OutlineElement* configuration = firstChildren(root, {"Configuration"})[0];
    if (!configuration) {
        report().problem(checks_.at(root), "KELMORA holds no Configuration: everything is off");
        return false;
    }
    const std::vector<const OutlineElement*> sections = firstChildren(*configuration, {"Debug", "Modules"});
    if (const OutlineElement* debug = sections[0]) {
        const std::vector<const OutlineElement*> options = firstChildren(*debug, {"Console", "Log"});
        checkDebugOption(options[0]);
        checkDebugOption(options[1]);
    }
    const OutlineElement* modules = sections[1];
    // Still true, as no problem has been reported: check() then warns that no module is switched
    // on.
    if (!modules) return true;
    // Not left to firstChildren, because repeated Module elements are all entries and must all be
    // kept, in their written order.
    for (const OutlineElement& child : modules->children) {
        if (child.name == "Module") entries_.push_back(&child);
        else checks_.unknown(child, "Modules", {"Module"});
    }
    // A second loop, so that entry() and entryText() can answer for any number while an entry is
    // checked. The numbers passed on start at 1.
    for (std::size_t i = 0; i < entries_.size(); ++i) checkEntry(static_cast<int>(i + 1), *entries_[i]);
    return true;
}

// Checks one entry from the name outwards: without a name that belongs to a module, nothing can be
// said about its settings, so both failures return at once.
void Configuration::checkEntry(int number, const OutlineElement& element) {
    std::string label = "Module entry " + std::to_string(number);
    const std::string name = element.value("name");
    // Done before the name is judged, so an entry that writes Name instead of name gets both
    // messages: the attribute that is passed over and the missing name.
    checks_.attributes(element, name.empty() ? label : label + " (" + name + ")",
                       {"name", "enable", "file", "ratio"});
    if (name.empty()) {
        report().problem(checks_.at(element), label + " has no name: it is not read");
        return;
    }
    const KelmoraModule* const module = moduleNamed(name);
    if (!module) {
        report().problem(entryPlace(number, "name"), label + ": name " + quoted(name) +
                                                         " names no module, the entry is not read" +
                                                         caseHint(name, moduleNames));
        return;
    }
    label += " (" + name + ")";
    const std::string enable = element.value("enable");
    // Does not return: even an entry that is off can supply the settings for a later one that
    // switches the module on.
    if (!isSwitchText(enable))
        report().problem(entryPlace(number, "enable"),
                         label + ": enable " + quoted(enable) +
                             " is not exactly 1: this entry does not switch the module on");

    // Attributes and children come from the first entry with the name only.
    const int first = config_.moduleEntry(name.c_str());
    const OutlineElement* firstElement = entry(first);
    // Pairs each setting with whether this module reads it at all.
    const struct {
        const char* attribute;
        bool used;
    } settings[] = {{"file", module->usesFile()}, {"ratio", module->takes == ModuleInput::Ratio}};
    for (const auto& setting : settings) {
        const std::string value = element.value(setting.attribute);
        // An empty value is treated like an absent one.
        if (value.empty()) continue;
        if (!setting.used) {
            report().problem(entryPlace(number, setting.attribute),
                             label + ": " + setting.attribute + " means nothing to " + name + ", ignored");
        } else if (first != number && (!firstElement || firstElement->value(setting.attribute) != value)) {
            // Reached only when the value differs from the first entry's. With ratio 2 in entry 1,
            // a 2 repeated in entry 3 changes nothing and stays quiet, while a 3 there is
            // reported.
            report().problem(entryPlace(number, setting.attribute),
                             label + ": " + setting.attribute + " " + quoted(value) +
                                 " is not read: the first " + name + " entry (" + entryText(first) +
                                 ") gives it");
        }
    }
    for (const OutlineElement& child : element.children) {
        if (child.name != "PatchFolder") {
            checks_.unknown(child, "Module", {"PatchFolder"});
        } else if (module->takes != ModuleInput::PatchFolders) {
            checks_.skipped(child, std::string("PatchFolder is read for ") + patchFolderModule() + " only");
        } else if (first != number) {
            // Lists of several entries are not joined, so a folder named in a later entry is
            // reported even if the first entry names it too.
            checks_.skipped(child, "only the PatchFolder list of the first " + name + " entry (" +
                                       entryText(first) + ") is read");
        } else {
            checks_.attributes(child, "PatchFolder", {});
            for (const OutlineElement& inner : child.children)
                checks_.skipped(inner, "PatchFolder is read as text only");
        }
    }
}

// config_ alone decides whether the file counts as loaded; the outline serves to explain and to
// locate.
void Configuration::check() {
    const bool loaded = config_.load();
    bool structured = false;  // loaded, and no problem says already that nothing is read
    // Loaded even when config_ has failed, because it supplies the reason and the place of the
    // error.
    outline_.load(path_);
    if (!loaded) {
        report().info(0, "kelmora.xml: " + path_ + " (not loaded)");
        // The reasons run from general to specific, and a later one replaces an earlier: the
        // loader's text, then the outline's, then the size.
        std::string why = config_.loadErrorText();
        // For a file in such an encoding the message below carries -1 instead of the outline's
        // error offset.
        const bool wide = !outline_.wideEncoding().empty();
        if (outline_.errorOffset() >= 0 || wide) why = outline_.whyNotParsed();
        if (outline_.tooLarge()) why = outline_.tooLargeText();
        std::string hint;
        const std::string beside = std::string(context_.gameFolder.join("kelmora.xml").text());
        // A folder named kelmora.xml is not "missing": it goes to the failure message, since
        // making the file from the samples could not help there.
        const bool missing = !isFile(path_) && !isFolder(path_);
        // A kelmora.xml directly in the given folder suggests that the kelmora folder itself was
        // named as the game folder. Its own kelmora folder is then looked for one level too deep.
        if (missing && isFile(beside))
            hint = " (" + beside + " exists: give the game folder, which holds the kelmora folder)";
        // Missing is only a warning, since the game runs unchanged. With a hint it becomes a
        // problem, because a configuration exists but is not the one looked at.
        if (missing && hint.empty())
            report().warning(Place(path_), "missing, so nothing is switched on and the game runs unchanged: " +
                                               (context_.setupFailed ? unmadeConfigurationAdvice
                                                                     : makeConfigurationAdvice));
        else
            report().problem(Place(path_, outline_, wide ? -1 : outline_.errorOffset()),
                             "not loaded, so everything is off: " + why + hint);
    } else {
        report().info(0, "kelmora.xml: " + path_ + " (loaded)");
        showEncoding();
        structured = checkStructure();
    }

    const bool console = config_.isDebugOptionOn("Console");
    const bool log = config_.isDebugOptionOn("Log");
    // Starts as the bare name; resolvePath turns it in place into the full path that is read from
    // it below.
    PathBuffer logPath("log.txt");
    config_.resolvePath(logPath);
    const std::string logFile = logPath.text();
    // Start-up's own rules, asked of the file as it is.
    const DWORD logError = log ? logCreationForecast(logFile.c_str()) : 0;
    // Asked only with Log off: what matters then is a file left by an earlier start, which could
    // be mistaken for the log of the next one.
    const EarlierLogFate earlier = log ? EarlierLogFate{} : earlierLogFate(logFile.c_str(), false);
    const bool earlierLog = earlier.fate != EarlierLog::None;
    const DWORD discardError = earlier.error;
    // Where the game can do neither, the problem line below says so.
    const std::string fate = earlier.fate == EarlierLog::Emptied   ? ": the game empties it"
                             : earlier.fate == EarlierLog::Removed ? ": the game removes it"
                                                                   : "";
    // Log is shown as the game will have it, not as it is written: switched on but with a file
    // that cannot be created, it reads "off (... cannot be created)". Switched off, it mentions
    // the old file and its fate only if there is one.
    report().info(0, std::string("debug: Console ") + (console ? "on" : "off") + ", Log " +
                         (!log ? earlierLog ? "off (" + logFile + " is of an earlier start" + fate + ")"
                                            : std::string("off")
                          : logError ? "off (" + logFile + " cannot be created)"
                                     : "on (" + logFile + ")"));
    if (discardError)
        report().problem(Place(logFile),
                         "is of an earlier start, and the game can neither remove nor empty it (" +
                             systemError(discardError) + "): it stays, and does not describe the next start");
    if (logError)
        report().problem(Place(logFile),
                         "Log is on, but the log file cannot be created (" + systemError(logError) +
                             "): nothing is logged, and only the console says \"Log is off: " + logFile +
                             " cannot be created\"");

    report().info(0, "modules, in start-up order:");
    bool anyOn = false;
    // Runs over all modules, after a failed load too, so the listing is complete in every case.
    for (const KelmoraModule& module : kelmoraModules) {
        showModule(module);
        anyOn = anyOn || config_.enablingModuleEntry(module.name) != 0;
    }
    // Without a readable structure, the advice to set enable in this file would be of no use.
    if (structured && !anyOn)
        report().warning(Place(path_), "no module is switched on, so the game runs unchanged: set enable=\"1\" "
                                       "on the Module entries you want in this file, then check again");
}

// Two entries can be involved: the one that switches the module on and the first of its name,
// which gives the settings. With entry 2 off and entry 4 on, the line says that entry 4 enables
// the module and that the settings come from entry 2.
void Configuration::showModule(const KelmoraModule& record) {
    const char* const module = record.name;
    const int enabling = config_.enablingModuleEntry(module);
    const int first = config_.moduleEntry(module);
    // Settings of a module that is off are not followed up, so a missing data file is no problem
    // then. The added words tell a module with an entry from one with none.
    if (enabling == 0) {
        report().info(1, std::string(module) + ": off" + (first ? " (no entry has enable=\"1\")" : ""));
        return;
    }
    report().info(1, std::string(module) + ": on (" +
                         (first == enabling ? entryText(first)
                                            : "enabled by " + entryText(enabling) + "; settings from " +
                                                  entryText(first)) + ")");
    // A module that takes none of these inputs has nothing more to show than the line above.
    switch (record.takes) {
    case ModuleInput::DataFile:
        showDataFile(record);
        break;
    case ModuleInput::PatchFolders:
        showPatchFolders(record);
        break;
    case ModuleInput::Ratio:
        showRatio(record);
        break;
    }
}

// The encoding decides which files the written names lead to, so it is shown before any path is.
// The code page number is that of the computer running the check.
void Configuration::showEncoding() {
    const EncodingVerdict& verdict = config_.textEncoding();
    const std::string encoding = verdict.encoding == TextEncoding::Utf8
                                     ? std::string("UTF-8")
                                     : "the ANSI code page (" + std::to_string(GetACP()) + ")";
    report().info(0, "paths and file names read in " + encoding + ": " + encodingReasonText(verdict));
    if (verdict.reason == EncodingReason::DeclaresUtf8NotUtf8)
        report().warning(Place(path_), "declares encoding=\"" + verdict.declared +
                                           "\", but its bytes are not UTF-8: its paths and file names are read "
                                           "in the ANSI code page; save it as UTF-8, or declare the code page");
}

// Handles one written name in two forms: the wide path, by which the file is opened, and the shown
// path, which is used in messages and may lack characters that the code page does not have.
void Configuration::showDataFile(const KelmoraModule& record) {
    const char* const module = record.name;
    const std::string written = config_.moduleAttribute(module, "file");
    const std::wstring wide = config_.resolveWidePath(written);
    // Shown, and measured, in the ANSI code page, as the log shows it.
    const std::string file = config_.shownPath(written);
    // Taken from the first entry of the name, even when a later one switches the module on,
    // because that is where the value comes from.
    const Place place = entryPlace(config_.moduleEntry(module), "file");
    if (file.empty()) {
        report().info(2, "file: none given");
        report().problem(place, std::string(module) + " has no file: the plug-in folder " +
                                    context_.pluginFolder.text() + " itself is tried, which does not load");
        return;
    }
    // A name outside the code page is opened by its wide form, which is not cut.
    if (file.size() > PathBuffer::maxLength && config_.holdsInCodePage(written))
        report().problem(place, "the file name is longer than 259 bytes and is cut");
    const std::string name = module;
    // An empty wide path means that the full path would be too long, so there is no file to look
    // into.
    if (wide.empty()) {
        report().info(2, "file: " + quoted(file) + " (too long)");
        const std::string tried = config_.triedPath(written, wide);
        const std::string announced = record.announced();
        // The wording of the log differs between modules: without announcesFailedLoad it says "is
        // loaded" even in this case. It is quoted so that the reader can recognise the line and
        // not take it for success.
        const std::string logged = record.announcesFailedLoad
                                       ? "Module(" + announced + ") is enable, but fail to load " + tried
                                       : "Module(" + announced + ") is enable, " + tried + " is loaded";
        report().problem(place, "the file's path in the plug-in folder would pass 259 bytes: nothing is loaded "
                                "(the log says \"" + logged + "\")");
        return;
    }
    // Gets the wide path, so a name outside the code page is checked as the file that is really
    // opened.
    checkDataFile(context_, record, wide, 2);
}

// Keeps three lists in step by index: the texts from config_, their elements in the outline, and
// the texts handed on to the archive check.
void Configuration::showPatchFolders(const KelmoraModule& module) {
    PatchFolderList written;
    config_.moduleChildTexts(module.name, "PatchFolder", written);
    // Needed only for the places in the messages; a text without a matching element is reported
    // for the file as a whole.
    std::vector<const OutlineElement*> elements;
    if (const OutlineElement* element = entry(config_.moduleEntry(module.name)))
        for (const OutlineElement& child : element->children)
            if (child.name == "PatchFolder") elements.push_back(&child);
    // No return here: the archive check below still runs, with an empty list.
    if (written.empty())
        report().info(2, "no PatchFolder: the archive hooks are planted, but nothing is replaced");
    // The texts as the plug-in takes them, numbered as they are written.
    PatchFolderList folders;
    // Each pass must add exactly one text to folders, whichever way it ends. Otherwise the folders
    // after it would be reported under the wrong number.
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string label = "PatchFolder " + std::to_string(i + 1);
        const std::string shown = config_.shownPath(written[i]);
        const Place place = i < elements.size() ? checks_.at(*elements[i]) : Place(path_);
        std::string folder;
        // On success folder holds a text that the code page can carry, which may be the folder's
        // short name instead of the written one.
        if (!config_.patchFolderText(written[i], folder)) {
            report().info(2, label + ": " + quoted(shown) + " (cannot be reached)");
            report().problem(place, label + ": " + quoted(shown) +
                                        " cannot be reached: its name has characters the ANSI code page lacks, "
                                        "and it has no short name, so the game is never handed a path to it; it "
                                        "is not searched");
            // '?' is no character of a Windows name: the text names no folder, and the
            // archives below pass it over under its own number.
            folders.push_back(shown.find('?') != std::string::npos ? shown : "?");
            continue;
        }
        folders.push_back(folder);
        const PathBuffer resolved = patchFolderPath(context_.pluginFolder, folder);
        report().info(2, label + ": " + quoted(shown) + " -> " + resolved.text() +
                             (config_.holdsInCodePage(written[i]) ? "" : " (its short name)"));
        // An empty result stands for a path that is too long. It is tested first, since the tests
        // after it need a path to look at.
        if (resolved.text()[0] == '\0') {
            report().problem(place, label + ": the folder's path would pass 259 bytes: it is not searched");
        } else if (!written[i].empty() && written[i].back() == ' ') {
            // The folder itself is found by this name, but the game asks for the folders inside it.
            report().problem(place, label + ": " + quoted(shown) +
                                        " ends in a blank, which is part of the name: Windows drops it only at "
                                        "the end of a path, so the game looks for each archive's folder inside " +
                                        quoted(resolved.text()) +
                                        " and finds none; no file of this folder is used: remove the blank");
        } else if (bool root = false; isFolder(resolved.text())) {
            // Passed to the call below by address together with root, and then both to the
            // message, to explain why the folder is not followed.
            unsigned long error = 0;
            // As the plug-in's log says it, once.
            if (!afsFolderFollowable(resolved, &root, &error))
                report().warning(place, label + ": " + afsNotFollowedText(resolved.text(), root, error));
        } else {
            // The edge space is looked for in the written text: a folder name set on a line of its
            // own inside the element carries the line breaks with it, and so names no existing
            // folder.
            report().problem(place, label + ": " + resolved.text() +
                                        (isFile(resolved.text()) ? " is a file, not a folder" : " does not exist") +
                                        (hasEdgeSpace(written[i])
                                             ? " (the text begins or ends with white space, a line break "
                                               "perhaps, which is part of the name)"
                                             : ""));
        }
    }
    // The full list goes on in its written order, including folders already reported above.
    checkArchives(context_, folders, 2);
}

// Sorts the ratio into cases, from worst to best: no number, a number read in part, nothing to set
// up, unusable, exactly 1, and a real change of speed. Only the first and the third end the method
// early.
void Configuration::showRatio(const KelmoraModule& module) {
    const std::string text = config_.moduleAttribute(module.name, "ratio");
    const Place place = entryPlace(config_.moduleEntry(module.name), "ratio");
    // The plug-in's own reading of the text, so that the verdict is the game's.
    const RatioReading reading = readRatio(text);
    const std::size_t used = reading.used;
    const std::size_t rest = reading.restAt;
    // The later tests use single precision: 1.00000001 becomes exactly 1, and 1e39 becomes
    // infinite, which isfinite below detects.
    const float ratio = static_cast<float>(reading.value);
    report().info(2, "ratio " + quoted(text) +
                         (!reading.setsUp ? ": reads as 1, so nothing is planted and nothing is logged"
                                          : ": takes effect as " + exactValue(reading.factor)));
    // used is the length of the text that was read as a number, so 0 means that there was none.
    if (used == 0) {
        report().problem(place, text.empty() ? std::string(module.name) + " has no ratio: it reads as 0, which leaves the clock unchanged"
                                             : "ratio " + quoted(text) +
                                                   " is not a number: it reads as 0, which leaves the clock unchanged");
        return;
    }
    // Goes on afterwards, since the part that was read still takes effect. For "1,5" the number
    // ends at the comma: the message says that it reads as 1 and advises ratio="1.5".
    if (rest < text.size()) {
        // A decimal comma, usual in many languages, is where most such texts stop.
        std::string pointed = text;
        // rest is a valid index here because of the condition above. The changed text is used only
        // if the character was a comma.
        pointed[rest] = '.';
        report().problem(place, "ratio " + quoted(text) + " reads as " + text.substr(0, used) +
                                    " (the number ends at " + quoted(std::string(1, text[rest])) + ")" +
                                    (text[rest] == ',' ? ": the decimal sign is a point, write ratio=" + quoted(pointed)
                                                       : std::string()));
    }
    // The first line printed has already said that nothing is planted.
    if (!reading.setsUp) return;
    // Two kinds of ratio end here: finite ones of 0.0001 or less, and those too large for single
    // precision.
    if (!reading.usable)
        report().problem(place, "ratio " + quoted(text) + " takes effect as 1: " +
                                    (std::isfinite(ratio)
                                         ? "a ratio of 0.0001 or less leaves the clock unchanged"
                                         : "it is beyond the largest single-precision number, which is "
                                           "no usable ratio, and leaves the clock unchanged"));
    else if (ratio == 1.0f)
        report().problem(place, "ratio " + quoted(text) +
                                    " is exactly 1 in single precision: it changes nothing");
    else
        showGameSpeed(text, ratio, place);
}

// Needs a finite ratio above 0.0001 other than 1, which showRatio has made sure of; the divisions
// below depend on it.
void Configuration::showGameSpeed(const std::string& text, float ratio, const Place& place) {
    const double factor = ratio;
    // Below 1 the inverse is shown, so that the number is above 1 in both directions: 1.25 gives
    // "1.25 times as fast", 0.5 gives "2 times slower".
    const std::string pace = factor > 1.0 ? shortNumber(factor) + " times as fast"
                                          : shortNumber(1.0 / factor) + " times slower";
    report().info(2, "the game runs " + pace);
    // The limits themselves pass: 4 and 0.25 give no warning, 5 and 0.2 do.
    if (factor > farRatio || factor < 1.0 / farRatio)
        report().warning(place, "ratio " + quoted(text) + " makes the game run " + pace +
                                    ": far from 1, the game will hardly be playable");

    // Every reading is the system counter times the ratio: past the largest value a reading
    // holds, the game reads that value and its clock stands still.
    LARGE_INTEGER frequency;
    // The estimate holds for the computer that runs the check; without a usable frequency it is
    // left out.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return;
    // 2 to the power of 63 is where a signed 64-bit reading ends. With a counter of 10,000,000 a
    // second and a ratio of 1e9, it is reached after about 922 seconds, shown as "15 minutes".
    const double seconds = 0x1p63 / (factor * static_cast<double>(frequency.QuadPart));
    // Reported only if it can happen within a year of running. With the same counter, that takes a
    // ratio above about 29,000.
    if (seconds < 365.0 * 24 * 3600)
        report().problem(place, "ratio " + quoted(text) + ": once the computer has been running for " +
                                    duration(seconds) + " (its counter counts " +
                                    std::to_string(frequency.QuadPart) +
                                    " a second), every reading the game takes is the largest value and "
                                    "the game's clock stands still");
}

} // namespace

// The order matters: each step relies on what the ones before it have established, and the two
// returns end the check where nothing further could be read.
void checkGameFolder(CheckContext& context) {
    Report& report = context.report;
    report.info(0, std::string("kelmora-check ") + kelmoraVersion);
    report.info(0, std::string("game folder: ") + context.gameFolder.text() + context.gameFolderNote);
    if (!isFolder(context.gameFolder.text())) {
        report.problem(Place(context.gameFolder.text()), "no such folder");
        return;
    }
    // Comes before the test of the plug-in folder's path, so its findings are reported even when
    // that path is too long.
    checkInstalledPlugin(context);
    // The path is empty when it would not fit, and no file below it can then be named.
    if (context.pluginFolder.text()[0] == '\0') {
        report.problem(Place(context.gameFolder.text()),
                       "the path of its kelmora folder would pass 259 bytes: the plug-in reads nothing");
        return;
    }
    // Must come before Configuration, which then reads the new kelmora.xml in the same run, or
    // finds setupFailed set when it chooses its advice.
    if (context.setup) makeConfigurationFromSamples(context);
    Configuration(context).check();
}
