#include "tools/module_findings.h"

#include "startup/kelmora_modules.h"
#include "startup/startup.h"
#include "core/plugin_config.h"

std::string ModuleFinding::line() const {
    return verdict.line() + (!verdict.matches && !enabled ? " (the module is off)" : "");
}

std::vector<ModuleFinding> moduleFindings(const ExecutableVerdict& verdict, PluginConfig& config) {
    std::vector<ModuleFinding> findings;
    // Start-up's own plan in that game: the code each patching module compares, and every
    // other module that start-up would set up there and that the game's code refuses.
    const StartupPlan plan = planStartup(config, verdict.judged);
    std::size_t compared = 0;
    for (const ModulePlan& modulePlan : plan.modules) {
        const KelmoraModule& module = *modulePlan.module;
        ModuleFinding finding;
        finding.enabled = modulePlan.on;
        if (module.comparesCode) {
            finding.verdict = verdict.modules[compared++];
        } else if (modulePlan.on && !modulePlan.idle && !modulePlan.patches) {
            finding.verdict.module = &module;
            finding.verdict.reason = modulePlan.refusal;
        } else {
            continue;
        }
        findings.push_back(finding);
    }
    return findings;
}
