#include "selectors/data_file.h"

bool enterDataSection(XmlDocument& document, const wchar_t* path, const char* section) {
    if (!document.load(path)) return false;
    if (!document.findElement("KELMORA")) return false;
    document.intoElement();
    if (!document.findElement(section)) return false;
    document.intoElement();
    return true;
}
