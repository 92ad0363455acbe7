#include "patch/module_findings.h"

#include "core/kelmora_modules.h"
#include "core/plugin_config.h"

std::string ModuleFinding::line() const {
    return verdict.line() + (!verdict.matches && !enabled ? " (the module is off)" : "");
}

std::vector<ModuleFinding> moduleFindings(const ExecutableVerdict& verdict, PluginConfig& config) {
    std::vector<ModuleFinding> findings;
    for (const ModuleCodeVerdict& module : verdict.modules) {
        ModuleFinding finding;
        finding.verdict = module;
        finding.enabled = module.module && config.isModuleEnabled(module.module->name);
        findings.push_back(finding);
    }
    // The modules that patch no code of their own (the selectors' tables, the speed module's
    // import entry) write only into the build kelmora knows: when the code of no module
    // matches in full, each of them that is on writes nothing either.
    for (const ModuleCodeVerdict& module : verdict.modules)
        if (module.matches) return findings;
    for (const KelmoraModule& module : kelmoraModules) {
        if (module.comparesCode || !config.isModuleEnabled(module.name) || changesNothingByItsSettings(module, config))
            continue;
        ModuleFinding finding;
        finding.verdict.module = &module;
        finding.verdict.reason = "the code of no module matches in full, and this module changes only the build "
                                 "kelmora knows";
        finding.enabled = true;
        findings.push_back(finding);
    }
    return findings;
}
