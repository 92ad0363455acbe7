// Fuzz target: the patch-file-name rule on arbitrary names (bytes up to the first NUL).
// The rule is the C library's reading of "_%d.%s" from the last underscore, with the
// extension "bin" or "adx" in any case and a number that fits 32 bits; the target checks
// the plug-in's verdict and entry number against sscanf itself.
#include "afs/afs_format.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) abort();
}

bool isBinOrAdx(const char* extension) {
    if (std::strlen(extension) != 3) return false;
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "bin" || lower == "adx";
}

// What the rule says of name, by the C library: the verdict, and the entry number.
afs::PatchFileVerdict referenceVerdict(const char* name, int32_t* entry) {
    using afs::PatchFileVerdict;
    const char* underscore = std::strrchr(name, '_');
    if (!underscore) return PatchFileVerdict::NoUnderscore;
    int number = 0;
    std::vector<char> extension(std::strlen(underscore) + 1, '\0');
    const int fields = std::sscanf(underscore, "_%d.%s", &number, extension.data());
    if (fields < 1) return PatchFileVerdict::NotANumber;
    // sscanf's %d does not report overflow; the same digits read wide tell whether it fits.
    errno = 0;
    const long long wide = std::strtoll(underscore + 1, nullptr, 10);
    if (errno == ERANGE || wide < INT32_MIN || wide > INT32_MAX)
        return PatchFileVerdict::NumberTooLarge;
    if (fields < 2) return PatchFileVerdict::NoExtension;
    if (!isBinOrAdx(extension.data())) return PatchFileVerdict::WrongExtension;
    *entry = static_cast<int32_t>(wide);
    return PatchFileVerdict::NamesEntry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);  // cut at a NUL below
    int32_t entry = 0;
    const afs::PatchFileVerdict verdict = afs::classifyPatchFileName(name.c_str(), &entry);
    int32_t expectedEntry = 0;
    check(verdict == referenceVerdict(name.c_str(), &expectedEntry));
    if (verdict == afs::PatchFileVerdict::NamesEntry) check(entry == expectedEntry);
    int32_t entryAgain = 0;
    check(afs::patchFileEntry(name.c_str(), &entryAgain) ==
          (verdict == afs::PatchFileVerdict::NamesEntry));
    return 0;
}
