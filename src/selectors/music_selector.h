// Rewrites the host's music list from a data file.
#ifndef KELMORA_SELECTORS_MUSIC_SELECTOR_H
#define KELMORA_SELECTORS_MUSIC_SELECTOR_H
#include "xml/xml_document.h"

#include <cstdint>

struct FieldTable;
struct KelmoraModule;
struct PatchPlan;
struct PlanResult;

// The module's patch plan: the write-back of the music list.
const PatchPlan& musicPlan();

// The fields of a music entry that a data file sets, in the order they are set.
const FieldTable& musicFields();

// The module: its record in the module list.
extern const KelmoraModule musicSelectorModule;

class MusicSelector {
public:
    MusicSelector();
    virtual ~MusicSelector();
    MusicSelector(const MusicSelector&) = delete;
    MusicSelector& operator=(const MusicSelector&) = delete;

    // Edits a copy of the game's list from the data file and applies the plan; false when
    // the file cannot be read or the plan is not written (result, if given, says why). A path
    // in the ANSI code page, or in wide characters.
    [[nodiscard]] bool load(const char* path, PlanResult* result = nullptr);
    [[nodiscard]] bool load(const wchar_t* path, PlanResult* result = nullptr);

private:
    char* textStore_;   // 16384 bytes, handed to the host; never released
    XmlDocument document_;
};

#endif
