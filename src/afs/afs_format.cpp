/*
 * Works out the layout of an archive's head and decides from names alone which files replace which
 * entry. The header reader checks the magic before it gives the entry count, and tocSizeFor turns
 * such a count into the table's size in whole blocks. A patch file's name passes through one
 * classifier, which either yields an entry number or says why not. The resource checks stand apart
 * from it, so a caller has to ask them separately. Nothing here keeps state or opens a file.
 */
#include "afs/afs_format.h"

#include <cstring>

namespace afs {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes a length so that one component inside a longer path can be compared; lowerWord must
// already be in lower case.
bool equalsIgnoringCase(const char* text, std::size_t length, const char* lowerWord) {
    if (std::strlen(lowerWord) != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lowerAscii(text[i]) != lowerWord[i]) return false;
    return true;
}

} // namespace

bool tocSizeFor(std::uint32_t entryCount, std::uint32_t* tocSize) {
    const std::uint64_t used = kHeaderSize + std::uint64_t{kEntryFieldsSize} * entryCount;
    // Always goes on to the next block: entries that end exactly on a block boundary get one whole
    // block more. The sum is in 64 bits, so a huge count fails below instead of wrapping.
    const std::uint64_t size = kTocBlockSize * (used / kTocBlockSize + 1);
    if (size > 0xFFFFFFFFu) return false;
    *tocSize = static_cast<std::uint32_t>(size);
    return true;
}

std::uint32_t readLittleEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void writeLittleEndian32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool readArchiveHeader(const unsigned char* bytes, std::size_t length, std::uint32_t* entryCount) {
    if (length < kHeaderSize || readLittleEndian32(bytes) != kArchiveMagic) return false;
    *entryCount = readLittleEndian32(bytes + 4);
    return true;
}

PatchFileVerdict classifyPatchFileName(const char* name, std::int32_t* entry) {
    const char* p = std::strrchr(name, '_');
    if (!p) return PatchFileVerdict::NoUnderscore;
    ++p;

    // The number: an optional sign and decimal digits, leading zeros allowed, nothing else.
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return PatchFileVerdict::NotANumber;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Checked at each digit, so a long run of digits cannot overflow. 2147483648 passes here
        // for the sake of -2147483648; without the minus sign the next check refuses it.
        if (magnitude > std::int64_t{0x80000000}) return PatchFileVerdict::NumberTooLarge;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 0x7FFFFFFF) return PatchFileVerdict::NumberTooLarge;

    // Then the point, or nothing: "x_3" has no extension, "x_3 .bin" no number of its own.
    if (*p == '\0') return PatchFileVerdict::NoExtension;
    if (*p++ != '.') return PatchFileVerdict::NotANumber;
    // The extension is the whole rest of the name: "x_3.bin old" and "x_3.bin.old" are
    // backups, not replacements.
    const std::size_t extensionLength = std::strlen(p);
    if (extensionLength == 0) return PatchFileVerdict::NoExtension;
    if (!equalsIgnoringCase(p, extensionLength, "bin") && !equalsIgnoringCase(p, extensionLength, "adx"))
        return PatchFileVerdict::WrongExtension;

    *entry = static_cast<std::int32_t>(value);
    return PatchFileVerdict::NamesEntry;
}

// "._x_3.bin" would still classify as entry 3, so the name check alone does not keep it out.
bool isResourceFileName(const char* name) { return name[0] == '.' && name[1] == '_'; }

bool isResourceFolderName(const char* name) { return equalsIgnoringCase(name, std::strlen(name), "__macosx"); }

bool liesInResourceFolder(const char* path) {
    while (*path) {
        const std::size_t length = std::strcspn(path, "\\/");
        if (equalsIgnoringCase(path, length, "__macosx")) return true;
        path += length;
        // Steps over a separator but never over the terminating null.
        if (*path) ++path;
    }
    return false;
}

bool patchFileEntry(const char* name, std::int32_t* entry) {
    return classifyPatchFileName(name, entry) == PatchFileVerdict::NamesEntry;
}

} // namespace afs
