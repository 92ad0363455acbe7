// Looking before writing: the code a module expects at its sites (the code texts of
// patch/host.h) compared with the bytes found there, in the running game or in the game's
// executable file. A module writes nothing unless every one of its sites matches.
#ifndef KELMORA_PATCH_HOST_CODE_H
#define KELMORA_PATCH_HOST_CODE_H

#include "patch/host.h"
#include "patch/image_extent.h"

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
    // A place whose code is not known in full that starts a jump or call leading outside the
    // game's image (to leadsTo; for FF 15 and FF 25 the slot the address is taken from).
    bool leavesImage = false;
    host::Address leadsTo = 0;

    // The first byte found starts a jump or call (E9, E8, FF 25, FF 15) where the game's
    // code has none: another program has patched the place already.
    bool patchedByAnother() const;
    // "the game's code at ADDRESS is 89 34 9D 60 18 A2 02, kelmora expects 89 34 9D 60 18
    // A2 01 (...)", with the site's address and the reason in the brackets.
    std::string describe() const;
};

// The first instruction of bytes (length of them, read at address at) when it is a jump or
// call (E8, E9, EB, FF 15, FF 25) that leads outside image: its length, with where it leads
// (for FF 15 and FF 25, the slot the address is taken from). 0 for any other instruction.
std::size_t branchLeavesImage(const std::uint8_t* bytes, std::size_t length, host::Address at,
                              const ImageExtent& image, host::Address* leadsTo);

// Reads length bytes of the game's code at address; false when they cannot be had.
using SiteReader = bool (*)(void* context, host::Address address, std::uint8_t* bytes,
                            std::size_t length);

// Compares the sites in order; at the first that differs (or cannot be read) fills mismatch
// and returns false.
bool compareSites(const host::SiteCode* sites, std::size_t count, SiteReader read, void* context,
                  SiteMismatch* mismatch);

// The reader of the running program's memory: a range that is not committed, readable
// memory cannot be read.
bool readHostMemory(void* context, host::Address address, std::uint8_t* bytes, std::size_t length);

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

#endif
