// Redirection of one function that the host executable imports: the place through which
// the executable's calls of the function go (its import address table entry, or the
// operand of the push stub that the entry leads to) is made to hold a replacement.
// The executable's code and every other module's imports stay as they were.
#ifndef KELMORA_PATCH_IMPORT_REDIRECT_H
#define KELMORA_PATCH_IMPORT_REDIRECT_H
#include <cstdint>

// Redirects the host executable's import of functionName from the already loaded module
// moduleName to replacement, which has the function's calling convention, arguments and
// result. True when a place was overwritten.
bool redirectImport(const char* moduleName, const char* functionName, const void* replacement);

// The same for a given target address and a given image, mapped as loaded: in the first
// import descriptor that names moduleName (letter case ignored), the first entry that
// holds target, or that leads to a push stub (0x68 imm32) of target, gets replacement.
// False, with nothing written, when there is no such place or it cannot be made writable.
bool patchImportEntry(const char* moduleName, std::uint32_t target, std::uint32_t replacement,
                      std::uint32_t imageBase);

// Only the finding: the place that patchImportEntry would overwrite, or 0 for none.
std::uint32_t findImportEntry(const char* moduleName, std::uint32_t target, std::uint32_t imageBase);
// The place for the function as exported by the already loaded module moduleName, in the
// image at imageBase; 0 for none.
std::uint32_t findImportPlace(const char* moduleName, const char* functionName, std::uint32_t imageBase);

#endif
