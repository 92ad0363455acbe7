/*
 * Reports for each executable whether the game's code on disk lets the modules patch it.
 * checkGameCode takes the named file, or else what findGameExecutables finds, and ends with
 * reportNoGame when that is nothing. It loads the configuration once and lets moduleFindings join
 * it with each file's verdict, so that the finding itself decides whether it is a problem or just
 * information.
 */
#include "game_code_check.h"

#include "startup/kelmora_modules.h"
#include "core/plugin_config.h"
#include "tools/executable_check.h"
#include "tools/module_findings.h"

#include <cstring>
#include <vector>

namespace {

// Compared without regard to case, as Windows treats file names.
bool isKelmorasOwnProgram(const std::string& name) {
    return _stricmp(name.c_str(), "kelmora-check.exe") == 0 || _stricmp(name.c_str(), "kelmora-run.exe") == 0;
}

// The plug-in reads the kelmora folder beside the game's executable only: in a folder
// without the game (one that Windows' "Extract All" proposes, say) nothing checked here
// is what the game will do.
void reportNoGame(CheckContext& context) {
    const std::string folder = context.gameFolder.text();
    std::string others;
    for (const std::string& name : executableFilesIn(folder))
        if (!isKelmorasOwnProgram(name)) others += (others.empty() ? "" : ", ") + name;
    const std::string unpack = "unpack kelmora into the game's folder (the one that holds pes2010.exe)";
    // A folder with only kelmora-check.exe leaves others empty and gets the first message; one
    // with a.exe and b.exe gets the second, with "found: a.exe, b.exe".
    if (others.empty())
        context.report.problem(Place(folder), "this folder holds no game: no program in it but kelmora's own, and "
                                              "the game reads only the kelmora folder beside its own executable: " +
                                                  unpack);
    else
        context.report.problem(Place(folder), "no program in this folder holds the game's code (found: " + others +
                                                  "): if this is the game's folder, name its executable with "
                                                  "--exe FILE; if not, " + unpack);
}

} // namespace

void checkGameCode(CheckContext& context, const std::string& executable) {
    Report& report = context.report;
    std::vector<std::string> files;
    if (!executable.empty()) {
        // A named file skips the search's test for bytes at every place, so an unsuitable one
        // still gets its reasons from checkExecutableFile.
        files.push_back(executable);
    } else {
        files = findGameExecutables(context.gameFolder.text());
        if (files.empty()) {
            report.info(0, "game executable: none in " + std::string(context.gameFolder.text()) +
                               " holds code at the game's addresses (name it with --exe FILE)");
            reportNoGame(context);
            return;
        }
    }

    PluginConfig config(context.pluginFolder);
    // The result is not looked at here: Configuration::check is what reports a kelmora.xml that
    // does not load.
    config.load();
    for (const std::string& file : files) {
        report.info(0, "game executable: " + file);
        const ExecutableVerdict verdict = checkExecutableFile(file);
        if (!verdict.comparable) {
            report.problem(Place(file), "the file " + verdict.problem +
                                            ": kelmora's patching modules cannot be checked against it");
            // One file that cannot be compared does not keep the others from being checked.
            continue;
        }
        for (const ModuleFinding& finding : moduleFindings(verdict, config)) {
            if (finding.matters()) {
                report.problem(Place(file), finding.line());
                continue;
            }
            report.info(0, finding.line());
            // Said only of a module that will patch: in plain words, the places in the listing.
            const std::size_t inPart = finding.verdict.lookedAtOnlyPlaces().size();
            if (finding.enabled && finding.verdict.matches && inPart > 0) {
                report.info(0, std::string(finding.verdict.module->name) + ": at " + std::to_string(inPart) +
                                   " of the places it changes, kelmora does not know the game's code in full; it "
                                   "looked there only for another program's changes, and found none");
                // Adds the addresses to the count given in the line before.
                report.detail(0, finding.verdict.lookedAtOnly());
            }
        }
    }
}
