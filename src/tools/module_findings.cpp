#include "tools/module_findings.h"

#include "startup/kelmora_modules.h"
#include "core/plugin_config.h"

std::string ModuleFinding::line() const {
    return verdict.line() + (!verdict.matches && !enabled ? " (the module is off)" : "");
}

std::vector<ModuleFinding> moduleFindings(const ExecutableVerdict& verdict, PluginConfig& config) {
    std::vector<ModuleFinding> findings;
    // In start-up's order: the code each patching module compares, and every other module
    // that is on and that the game's code leaves nothing to patch.
    std::size_t compared = 0;
    for (const ModuleGameVerdict& judged : verdict.judged.modules) {
        ModuleFinding finding;
        finding.enabled = config.isModuleEnabled(judged.module->name);
        if (judged.module->comparesCode) {
            finding.verdict = verdict.modules[compared++];
        } else if (!judged.patches && finding.enabled) {
            finding.verdict.module = judged.module;
            finding.verdict.reason = judged.reason;
        } else {
            continue;
        }
        findings.push_back(finding);
    }
    return findings;
}
