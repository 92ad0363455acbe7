// Rewrites the host's music list from a data file.
#ifndef KELMORA_SELECTORS_MUSIC_SELECTOR_H
#define KELMORA_SELECTORS_MUSIC_SELECTOR_H
#include "xml/xml_document.h"

#include <cstdint>

class TextStore;

class MusicSelector {
public:
    MusicSelector();
    virtual ~MusicSelector();
    MusicSelector(const MusicSelector&) = delete;
    MusicSelector& operator=(const MusicSelector&) = delete;

    // A path in the ANSI code page, or in wide characters.
    bool load(const char* path);
    bool load(const wchar_t* path);

private:
    // Fills one entry of the working copy from the current Music element.
    void fillEntry(std::uint8_t* entry, int number, TextStore& texts) const;

    char* textStore_;   // 16384 bytes, handed to the host; never released
    XmlDocument document_;
};

#endif
