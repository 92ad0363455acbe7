// kelmora.xml for the tests: the configuration on one line, Log on, with the module entries
// given, and the entries the tests use most.
#ifndef KELMORA_TESTS_SUPPORT_KELMORA_XML_H
#define KELMORA_TESTS_SUPPORT_KELMORA_XML_H

#include <string>
#include <vector>

namespace testconfig {

// "<KELMORA><Configuration><Debug><Log>1</Log></Debug><Modules>" + modules + "</Modules>...".
std::string kelmoraXml(const std::string& modules);
// <Module name="AFSPatch" enable="1"> with one PatchFolder per folder.
std::string afsModule(const std::vector<std::string>& patchFolders, bool enabled = true);
// <Module name="..." enable="1" file="..."/>.
std::string selectorModule(const std::string& name, const std::string& file);
// <Module name="SpeedAdjust" enable="1" ratio="..."/>.
std::string speedModule(const std::string& ratio);
// Every module on, with these data files in the plug-in folder and the patch folder "patches".
std::string everyModuleOn(const std::string& ratio = "2");

} // namespace testconfig

#endif
