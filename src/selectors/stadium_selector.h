// Rewrites the host's stadium table from a data file.
#ifndef KELMORA_SELECTORS_STADIUM_SELECTOR_H
#define KELMORA_SELECTORS_STADIUM_SELECTOR_H
#include "xml/xml_document.h"

class StadiumSelector {
public:
    StadiumSelector();
    virtual ~StadiumSelector();
    StadiumSelector(const StadiumSelector&) = delete;
    StadiumSelector& operator=(const StadiumSelector&) = delete;

    bool load(const char* path);

private:
    char* textStore_;   // 16384 bytes, handed to the host; never released
    XmlDocument document_;
};

#endif
