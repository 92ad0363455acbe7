/*
 * Parses code texts into byte patterns and compares them with bytes fetched through a reader
 * function. hostCodeMatches gives compareSites the reader for live memory, which asks Windows
 * about the range before it copies from it. The first site that fails ends the comparison and is
 * copied into a SiteMismatch, which parses the expected text again when asked for its message.
 * branchLeavesImage is separate from that path: it judges a branch by where it leads and needs no
 * expected code.
 */
#include "patch/host_code.h"

#include "core/system_text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The other direction encoding of a register-to-register instruction: the direction bit of
// the opcode flipped, the two register fields of the ModR/M byte swapped.
void twinOf(const std::uint8_t* instruction, std::uint8_t* twin) {
    // For 89 F9 the opcode becomes 8B, and F9 (11 111 001) with its two register fields swapped
    // becomes 11 001 111, CF.
    const std::uint8_t modrm = instruction[1];
    twin[0] = static_cast<std::uint8_t>(instruction[0] ^ 0x02);
    twin[1] = static_cast<std::uint8_t>(0xC0 | ((modrm & 0x07) << 3) | ((modrm >> 3) & 0x07));
}

} // namespace

// Every early return leaves valid_ false, while the bytes parsed so far stay stored. A null text
// is parsed as an empty one, which is invalid too.
CodePattern::CodePattern(const char* text) {
    bool inTwin = false;
    std::size_t twinFirst = 0;
    const char* p = text ? text : "";
    while (*p) {
        const char c = *p;
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c == '{') {
            if (inTwin) return;
            inTwin = true;
            twinFirst = length_;
            ++p;
            continue;
        }
        if (c == '}') {
            // Only a two-byte register-to-register form has a twin.
            if (!inTwin || length_ - twinFirst != 2 || open_[twinFirst] || open_[twinFirst + 1] ||
                (value_[twinFirst + 1] & 0xC0) != 0xC0)
                return;
            // Only the first byte is marked; matches takes both bytes of the pair from there.
            twinStart_[twinFirst] = true;
            inTwin = false;
            ++p;
            continue;
        }
        if (length_ == kMaxLength) return;
        if (c == '?' && p[1] == '?') {
            if (inTwin) return;
            open_[length_++] = true;
        } else {
            const int high = hexDigit(c);
            // A lone digit at the end pairs with the terminating NUL, which is no hex digit, so
            // the parse stops before p could move past the end.
            const int low = high < 0 ? -1 : hexDigit(p[1]);
            if (low < 0) return;
            value_[length_++] = static_cast<std::uint8_t>(high << 4 | low);
        }
        p += 2;
        // Bytes must be set apart: "8B4E" is refused.
        if (*p && *p != ' ' && *p != '}') return;
    }
    valid_ = !inTwin && length_ > 0;
}

bool CodePattern::matches(const std::uint8_t* bytes) const {
    if (!valid_) return false;
    for (std::size_t i = 0; i < length_; ++i) {
        if (twinStart_[i]) {
            std::uint8_t twin[2];
            twinOf(value_ + i, twin);
            // Both bytes must come from the same encoding: for "{89 F9}", 89 F9 and 8B CF pass,
            // but 89 CF does not.
            const bool asWritten = bytes[i] == value_[i] && bytes[i + 1] == value_[i + 1];
            const bool reversed = bytes[i] == twin[0] && bytes[i + 1] == twin[1];
            if (!asWritten && !reversed) return false;
            ++i;
        } else if (!open_[i] && bytes[i] != value_[i]) {
            return false;
        }
    }
    return true;
}

// A register-to-register pair appears only as written, without its braces or its other encoding.
std::string CodePattern::expectedText() const {
    std::string text;
    for (std::size_t i = 0; i < length_; ++i) {
        if (i) text += ' ';
        if (open_[i]) {
            text += "??";
        } else {
            text += formatBytes(value_ + i, 1);
        }
    }
    return text;
}

bool SiteMismatch::patchedByAnother() const {
    if (leavesImage) return true;
    if (!readable || length == 0) return false;
    const CodePattern pattern(expected);
    auto branchAt = [](const std::uint8_t* bytes, std::size_t available) {
        if (available >= 1 && (bytes[0] == 0xE8 || bytes[0] == 0xE9)) return 1;
        if (available >= 2 && bytes[0] == 0xFF && (bytes[1] == 0x15 || bytes[1] == 0x25)) return 2;
        return 0;
    };
    // With 89 34 expected and E9 found, the found kind is 1 and the expected kind 0, so the answer
    // is true. A found 50 is no branch and ends here with false.
    const int foundBranch = branchAt(found, length);
    if (foundBranch == 0) return false;
    // The game's own first instruction is no such branch.
    std::uint8_t expectedStart[2] = {};
    const std::size_t known = pattern.length() < 2 ? pattern.length() : 2;
    for (std::size_t i = 0; i < known; ++i) {
        if (pattern.isOpen(i)) return true;
        expectedStart[i] = pattern.byte(i);
    }
    return branchAt(expectedStart, known) != foundBranch;
}

std::string SiteMismatch::describe() const {
    const CodePattern pattern(expected);
    std::string text = "the game's code at " + hexAddress(site);
    // This case comes first because it needs no expected text, only the bytes found and their
    // target.
    if (leavesImage)
        return text + " is " + formatBytes(found, length) + ", a jump or call to " + hexAddress(leadsTo) +
               " outside the game's image (another program has already patched this place)";
    if (!readable && !pattern.valid()) return text + " cannot be read (no committed, readable memory there)";
    if (!readable)
        return text + " cannot be read (no committed, readable memory there), kelmora expects " +
               pattern.expectedText();
    text += " is " + formatBytes(found, length) + ", kelmora expects " + pattern.expectedText();
    text += patchedByAnother() ? " (another program has already patched this place)"
                               : " (another build of the game)";
    return text;
}

std::size_t branchLeavesImage(const std::uint8_t* bytes, std::size_t length, host::Address at,
                              const ImageExtent& image, host::Address* leadsTo) {
    std::uint32_t operand = 0;
    host::Address target = 0;
    std::size_t instruction = 0;
    if (length >= 5 && (bytes[0] == 0xE8 || bytes[0] == 0xE9)) {
        // E8 27 14 00 00 at 0xF93544 gives the operand 0x1427 and the target 0xF93549 + 0x1427 =
        // 0xF94970.
        std::memcpy(&operand, bytes + 1, 4);
        instruction = 5;
        target = at + 5 + operand;  // 32-bit wrap-around, as the processor counts
    } else if (length >= 2 && bytes[0] == 0xEB) {
        instruction = 2;
        // The displacement is signed: EB FE adds -2 to at + 2 and so leads back to itself.
        target = at + 2 + static_cast<std::uint32_t>(static_cast<std::int8_t>(bytes[1]));
    } else if (length >= 6 && bytes[0] == 0xFF && (bytes[1] == 0x15 || bytes[1] == 0x25)) {
        // The slot the address is taken from: the game's own indirect calls go through its
        // import table, inside its image.
        std::memcpy(&target, bytes + 2, 4);
        instruction = 6;
    } else {
        return 0;
    }
    // The slot of an indirect branch is checked with its four bytes, a direct target with one.
    // leadsTo is written only when the result is not 0.
    if (image.holds(target, instruction == 6 ? 4 : 1)) return 0;
    if (leadsTo) *leadsTo = target;
    return instruction;
}

bool compareSites(const host::SiteCode* sites, std::size_t count, SiteReader read, void* context,
                  SiteMismatch* mismatch) {
    for (std::size_t i = 0; i < count; ++i) {
        const CodePattern pattern(sites[i].code);
        SiteMismatch found;
        found.site = sites[i].site;
        found.expected = sites[i].code;
        found.length = pattern.length();
        // An invalid pattern counts as unreadable and its site is not read. A valid one has at
        // most kMaxLength bytes, so the read fits into found.
        found.readable = pattern.valid() && read(context, sites[i].site, found.found, found.length);
        if (found.readable && pattern.matches(found.found)) continue;
        if (!found.readable) found.length = 0;
        // The copy keeps the pointer to the code text, so that text must outlive the mismatch.
        if (mismatch) *mismatch = found;
        return false;
    }
    // An empty list of sites also ends here and matches.
    return true;
}

bool readHostMemory(void*, host::Address address, std::uint8_t* bytes, std::size_t length) {
    if (!isReadableHostRange(address, length)) return false;
    std::memcpy(bytes, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), length);
    return true;
}

bool hostCodeMatches(const host::SiteCode* sites, std::size_t count, SiteMismatch* mismatch) {
    return compareSites(sites, count, readHostMemory, nullptr, mismatch);
}

bool isReadableHostRange(host::Address address, std::size_t length) {
    if (length == 0) return true;
    // The sum needs 64 bits: one byte at 0xFFFFFFFF ends at 0x100000000, which is allowed, while
    // two bytes there are refused instead of wrapping to a low address.
    const std::uint64_t end = static_cast<std::uint64_t>(address) + length;
    if (end > 0x100000000ull) return false;
    constexpr DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    std::uint64_t at = address;
    // VirtualQuery describes one run of pages with equal attributes, so a range that crosses into
    // another run needs a further query.
    while (at < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at)), &info,
                         sizeof info) == 0)
            return false;
        // Reading a guard page would raise an exception and clear its guard, so such a page counts
        // as unreadable.
        if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) || !(info.Protect & readable))
            return false;
        const std::uint64_t regionEnd =
            reinterpret_cast<std::uintptr_t>(info.BaseAddress) + static_cast<std::uint64_t>(info.RegionSize);
        // Each pass must move at forward, or the loop would not end.
        if (regionEnd <= at) return false;
        at = regionEnd;
    }
    return true;
}

std::string formatBytes(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i) text += ' ';
        // 0x8B gives digits[8] and digits[11], "8B"; a value below 0x10 keeps its leading zero.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
