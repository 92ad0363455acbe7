// Looking before writing: the code a module expects at its sites (the code texts of
// patch/host.h) compared with the bytes found there, in the running game or in the game's
// executable file. A module writes nothing unless every one of its sites matches.
#ifndef KELMORA_PATCH_HOST_CODE_H
#define KELMORA_PATCH_HOST_CODE_H

#include "patch/host.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One code text of patch/host.h, parsed: bytes in hexadecimal, "??" for a byte that may hold
// anything, "{..}" around a two-byte register-to-register instruction that may also come in
// the other direction encoding (the opcode's direction bit flipped, the ModR/M register
// fields swapped: "{89 F9}" also accepts "8B CF").
class CodePattern {
public:
    static constexpr std::size_t kMaxLength = 32;

    explicit CodePattern(const char* text);

    // False for a text that is not of the form above (or longer than kMaxLength bytes).
    bool valid() const { return valid_; }
    std::size_t length() const { return length_; }
    // bytes holds length() bytes.
    bool matches(const std::uint8_t* bytes) const;
    // Byte i as written in the text; open: any byte matches there.
    std::uint8_t byte(std::size_t i) const { return value_[i]; }
    bool isOpen(std::size_t i) const { return open_[i]; }
    // The bytes expected, as "8B 4E 34", with "??" for the open ones.
    std::string expectedText() const;

private:
    bool valid_ = false;
    std::size_t length_ = 0;
    std::uint8_t value_[kMaxLength] = {};
    bool open_[kMaxLength] = {};
    bool twinStart_[kMaxLength] = {};  // a register-to-register instruction starts here
};

// Where the code of a module first differs from what it expects.
struct SiteMismatch {
    host::Address site = 0;
    const char* expected = "";   // the site's code text
    bool readable = true;        // false: the bytes could not be read at all
    std::size_t length = 0;      // bytes in found (the pattern's length when readable)
    std::uint8_t found[CodePattern::kMaxLength] = {};

    // The first byte found starts a jump or call (E9, E8, FF 25, FF 15) where the game's
    // code has none: another program has patched the place already.
    bool patchedByAnother() const;
    // "the game's code at 0x5E9E14 is 89 34 9D 60 18 A2 02, kelmora expects 89 34 9D 60 18
    // A2 01 (...)", with the reason in the brackets.
    std::string describe() const;
};

// Reads length bytes of the game's code at address; false when they cannot be had.
using SiteReader = bool (*)(void* context, host::Address address, std::uint8_t* bytes,
                            std::size_t length);

// Compares the sites in order; at the first that differs (or cannot be read) fills mismatch
// and returns false.
bool compareSites(const host::SiteCode* sites, std::size_t count, SiteReader read, void* context,
                  SiteMismatch* mismatch);

// The same on the running game's memory: a range that is not committed, readable memory
// counts as differing and is not touched.
bool hostCodeMatches(const host::SiteCode* sites, std::size_t count, SiteMismatch* mismatch);

template <std::size_t N>
bool hostCodeMatches(const host::SiteCode (&sites)[N], SiteMismatch* mismatch) {
    return hostCodeMatches(sites, N, mismatch);
}

// [address, address + length) lies in committed memory that can be read (no guard page).
bool isReadableHostRange(host::Address address, std::size_t length);

// Bytes as "8B 4E 34".
std::string formatBytes(const std::uint8_t* bytes, std::size_t length);

// The modules that patch code, with the sites each compares first.
struct PatchingModule {
    const char* name;          // the module's name in kelmora.xml
    const char* announcedAs;   // the name in its "Module(...)" lines
    const host::SiteCode* sites;
    std::size_t count;
};
extern const PatchingModule patchingModules[2];
const PatchingModule& archiveModule();
const PatchingModule& exhibitionModule();

// The start-up line of a module that refuses: "Module(<name>) is enable, but ...\n".
std::string refusalLine(const PatchingModule& module, const SiteMismatch& mismatch);

#endif
