// Supplies the host's exhibition nation and league category lists from a data file.
#ifndef KELMORA_SELECTORS_EXHIBITION_CATEGORY_SELECTOR_H
#define KELMORA_SELECTORS_EXHIBITION_CATEGORY_SELECTOR_H

struct KelmoraModule;
struct PatchPlan;
struct PlanResult;

// The module: its record in the module list.
extern const KelmoraModule exhibitionCategoryModule;

// The module's patch plan: the two list stretches, the three jump sites, the fill and the six
// 16-bit values, in the order they are written.
const PatchPlan& exhibitionPlan();

struct ExhibitionCategorySelector {
    // Applies the plan (patch/patch_plan.h); when a place differs or a write fails nothing is
    // left written, result (if given) says why and the answer is false. Otherwise reads the
    // data file.
    static bool load(const char* path, PlanResult* result = nullptr);
    static bool load(const wchar_t* path, PlanResult* result = nullptr);
    // The data file alone, into the category rows and counts; no patch. True as load is.
    static bool readDataFile(const wchar_t* path);
};

#endif
