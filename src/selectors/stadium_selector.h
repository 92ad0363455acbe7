// Rewrites the host's stadium table from a data file.
#ifndef KELMORA_SELECTORS_STADIUM_SELECTOR_H
#define KELMORA_SELECTORS_STADIUM_SELECTOR_H
#include "xml/xml_document.h"

#include <cstdint>

struct FieldTable;
struct KelmoraModule;
struct PatchPlan;
struct PlanResult;

// The module's patch plan: the 32-bit value at HOST_STADIUM_VALUE and the table write-back.
const PatchPlan& stadiumPlan();

// The fields of a stadium record that a data file sets, in the order they are set.
const FieldTable& stadiumFields();

// The module: its record in the module list.
extern const KelmoraModule stadiumSelectorModule;

class StadiumSelector {
public:
    StadiumSelector();
    virtual ~StadiumSelector();
    StadiumSelector(const StadiumSelector&) = delete;
    StadiumSelector& operator=(const StadiumSelector&) = delete;

    // Edits a copy of the game's table from the data file and applies the plan; false when
    // the file cannot be read or the plan is not written (result, if given, says why). A file
    // that cannot be used writes the value alone and leaves the table unwritten. A path in
    // the ANSI code page, or in wide characters.
    [[nodiscard]] bool load(const char* path, PlanResult* result = nullptr);
    [[nodiscard]] bool load(const wchar_t* path, PlanResult* result = nullptr);

private:
    char* textStore_;   // 16384 bytes, handed to the host; never released
    XmlDocument document_;
};

#endif
