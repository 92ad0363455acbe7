// Redirection of one function that the host executable imports: the place through which
// the executable's calls of the function go (its import address table entry, or the
// operand of the push stub in its own code that the entry leads to) is made to hold a
// replacement. The executable's code, every other module's imports and code (a push stub
// outside the executable's image included) stay as they were.
#ifndef KELMORA_PATCH_IMPORT_REDIRECT_H
#define KELMORA_PATCH_IMPORT_REDIRECT_H
#include <cstdint>

// Redirects the host executable's import of functionName from the already loaded module
// moduleName to replacement, which has the function's calling convention, arguments and
// result. True when a place was overwritten.
bool redirectImport(const char* moduleName, const char* functionName, const void* replacement);

// The same for a given target address and a given image, mapped as loaded: in the first
// import descriptor that names moduleName (letter case ignored), the first entry that
// holds target, or that leads to a push stub (0x68 imm32) of target, gets replacement:
// the entry itself, or the stub's operand when the stub lies inside the image.
// False, with nothing written, when there is no such place or it cannot be made writable.
bool patchImportEntry(const char* moduleName, std::uint32_t target, std::uint32_t replacement,
                      std::uint32_t imageBase);

// How the executable's calls of an imported function reach it, and the place to write.
struct ImportRoute {
    std::uint32_t entry = 0;  // the import address table entry that leads to the function
    std::uint32_t stub = 0;   // the push stub that the entry holds the address of, or 0
    // The stub's operand when the stub lies inside the image; otherwise the entry (a stub
    // outside is another module's code, and keeps leading to the function). 0 for none.
    std::uint32_t place = 0;

    bool stubInImage() const { return stub != 0 && place == stub + 1; }
};

// Only the finding, for a given target address and image.
ImportRoute findImportRoute(const char* moduleName, std::uint32_t target, std::uint32_t imageBase);
// The same for the function as exported by the already loaded module moduleName.
ImportRoute findImportRouteOf(const char* moduleName, const char* functionName, std::uint32_t imageBase);
// The place alone: what redirectImport would overwrite, or 0 for none.
std::uint32_t findImportPlace(const char* moduleName, const char* functionName, std::uint32_t imageBase);

#endif
