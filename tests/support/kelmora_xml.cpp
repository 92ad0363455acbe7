#include "support/kelmora_xml.h"

namespace testconfig {

std::string kelmoraXml(const std::string& modules) {
    return "<KELMORA><Configuration><Debug><Log>1</Log></Debug><Modules>" + modules +
           "</Modules></Configuration></KELMORA>";
}

std::string afsModule(const std::vector<std::string>& patchFolders, bool enabled) {
    std::string module = std::string("<Module name=\"AFSPatch\" enable=\"") + (enabled ? "1" : "0") + "\">";
    for (const std::string& folder : patchFolders) module += "<PatchFolder>" + folder + "</PatchFolder>";
    return module + "</Module>";
}

std::string selectorModule(const std::string& name, const std::string& file) {
    return "<Module name=\"" + name + "\" enable=\"1\" file=\"" + file + "\"/>";
}

std::string speedModule(const std::string& ratio) {
    return "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"" + ratio + "\"/>";
}

std::string everyModuleOn(const std::string& ratio) {
    return kelmoraXml(selectorModule("MusicSelector", "music.xml") + selectorModule("StadiumSelector", "stadium.xml") +
                      afsModule({"patches"}) + speedModule(ratio) +
                      selectorModule("ExhibitionCategorySelector", "exhibition.xml"));
}

} // namespace testconfig
