/*
 * Pairs each module's code verdict with whether the configuration enables that module, so a
 * mismatch in a disabled one is marked as such.
 */
#include "module_findings.h"

#include "core/plugin_config.h"

std::string ModuleFinding::line() const {
    return verdict.line() + (!verdict.matches && !enabled ? " (the module is off)" : "");
}

std::vector<ModuleFinding> moduleFindings(const ExecutableVerdict& verdict, PluginConfig& config) {
    std::vector<ModuleFinding> findings;
    for (const ModuleCodeVerdict& module : verdict.modules) {
        ModuleFinding finding;
        finding.verdict = module;
        // The pointer is tested first: a verdict without a module counts as off.
        finding.enabled = module.module && config.isModuleEnabled(module.module->name);
        findings.push_back(finding);
    }
    return findings;
}
