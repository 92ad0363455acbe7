#include "game_code_check.h"

#include "startup/kelmora_modules.h"
#include "core/plugin_config.h"
#include "tools/executable_check.h"
#include "tools/module_findings.h"

#include <vector>

void checkGameCode(CheckContext& context, const std::string& executable) {
    Report& report = context.report;
    std::vector<std::string> files;
    if (!executable.empty()) {
        files.push_back(executable);
    } else {
        files = findGameExecutables(context.gameFolder.text());
        if (files.empty()) {
            report.info(0, "game executable: none in " + std::string(context.gameFolder.text()) +
                               " holds code at the game's addresses (name it with --exe FILE)");
            return;
        }
    }

    PluginConfig config(context.pluginFolder);
    config.load();
    for (const std::string& file : files) {
        report.info(0, "game executable: " + file);
        const ExecutableVerdict verdict = checkExecutableFile(file);
        if (!verdict.comparable) {
            report.problem(Place(file), "the file " + verdict.problem +
                                            ": kelmora's patching modules cannot be checked against it");
            continue;
        }
        for (const ModuleFinding& finding : moduleFindings(verdict, config)) {
            if (finding.matters()) {
                report.problem(Place(file), finding.line());
                continue;
            }
            report.info(0, finding.line());
            if (finding.verdict.matches && !finding.verdict.lookedAtOnly().empty())
                report.info(0, finding.verdict.lookedAtOnly());
        }
    }
}
