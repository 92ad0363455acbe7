// Rewrites the host's stadium table from a data file.
#ifndef KELMORA_SELECTORS_STADIUM_SELECTOR_H
#define KELMORA_SELECTORS_STADIUM_SELECTOR_H
#include "xml/xml_document.h"

#include <cstdint>

class TextStore;

class StadiumSelector {
public:
    StadiumSelector();
    virtual ~StadiumSelector();
    StadiumSelector(const StadiumSelector&) = delete;
    StadiumSelector& operator=(const StadiumSelector&) = delete;

    // A path in the ANSI code page, or in wide characters.
    bool load(const char* path);
    bool load(const wchar_t* path);

private:
    // Fills one record of the working copy from the current Stadium element.
    void fillRecord(std::uint8_t* record, int number, TextStore& texts) const;

    char* textStore_;   // 16384 bytes, handed to the host; never released
    XmlDocument document_;
};

#endif
