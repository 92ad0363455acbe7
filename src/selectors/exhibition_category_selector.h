// Supplies the host's exhibition nation and league category lists from a data file.
#ifndef KELMORA_SELECTORS_EXHIBITION_CATEGORY_SELECTOR_H
#define KELMORA_SELECTORS_EXHIBITION_CATEGORY_SELECTOR_H

struct ExhibitionCategorySelector {
    // Plants the stubs and fixed patches, then reads the data file.
    static bool load(const char* path);
};

#endif
