// Fuzz target: the patch-file-name rule on arbitrary names (bytes up to the first NUL).
// From the last underscore the name must be an optional sign, decimal digits that fit 32
// bits, a point and then exactly "bin" or "adx" in any case; the target checks the plug-in's
// verdict and entry number against the same rule written as a regular expression.
#include "afs/afs_format.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) abort();
}

// What the rule says of name, by a regular expression: the verdict, and the entry number.
afs::PatchFileVerdict referenceVerdict(const char* name, int32_t* entry) {
    using afs::PatchFileVerdict;
    const char* underscore = std::strrchr(name, '_');
    if (!underscore) return PatchFileVerdict::NoUnderscore;
    // The sign and digits, then whatever follows them.
    static const std::regex numbered("_([+-]?[0-9]+)([\\s\\S]*)");
    std::cmatch parts;
    if (!std::regex_match(underscore, parts, numbered)) return PatchFileVerdict::NotANumber;
    errno = 0;
    const long long wide = std::strtoll(parts[1].str().c_str(), nullptr, 10);
    if (errno == ERANGE || wide < INT32_MIN || wide > INT32_MAX) return PatchFileVerdict::NumberTooLarge;
    const std::string rest = parts[2].str();
    if (rest.empty() || rest == ".") return PatchFileVerdict::NoExtension;
    if (rest[0] != '.') return PatchFileVerdict::NotANumber;
    static const std::regex extension("\\.([bB][iI][nN]|[aA][dD][xX])");
    if (!std::regex_match(rest, extension)) return PatchFileVerdict::WrongExtension;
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
