// Supplies the host's exhibition nation and league category lists from a data file.
#ifndef KELMORA_SELECTORS_EXHIBITION_CATEGORY_SELECTOR_H
#define KELMORA_SELECTORS_EXHIBITION_CATEGORY_SELECTOR_H

struct SiteMismatch;

struct ExhibitionCategorySelector {
    // Compares the game's code at the module's known sites; when one differs, writes nothing
    // at all, fills refused (if given; its site stays 0 otherwise) and returns false.
    // Otherwise plants the stubs and fixed patches, then reads the data file.
    static bool load(const char* path, SiteMismatch* refused = nullptr);
    static bool load(const wchar_t* path, SiteMismatch* refused = nullptr);
    // The data file alone, into the category rows and counts; no patch. True as load is.
    static bool readDataFile(const wchar_t* path);
};

#endif
