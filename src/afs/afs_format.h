// The AFS archive layout and the patch-file-name rule, as pure functions over bytes and
// texts: no Windows, no files, so that they can be built and fuzzed anywhere.
//
// An archive starts with the magic "AFS\0", the entry count N (32-bit little-endian) and
// N pairs of 32-bit offset and size. The table of contents block that the plug-in reads is
// the smallest multiple of 2048 bytes strictly greater than 8 + 8*N.
#ifndef KELMORA_AFS_AFS_FORMAT_H
#define KELMORA_AFS_AFS_FORMAT_H
#include <cstddef>
#include <cstdint>

namespace afs {

constexpr std::uint32_t kArchiveMagic = 0x00534641; // "AFS\0" read little-endian
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kTocBlockSize = 2048;
constexpr std::uint32_t kEntryFieldsSize = 8;       // offset, size
constexpr std::uint32_t kReplacedMark = 0xFFFFFFFF; // offset field of a replaced entry

// tocSize = 2048 * ((8 + 8*N) / 2048 + 1). False when it does not fit 32 bits.
bool tocSizeFor(std::uint32_t entryCount, std::uint32_t* tocSize);

// The entry count from the first bytes of a file. False when fewer than 8 bytes are given
// or the magic is wrong.
bool readArchiveHeader(const unsigned char* bytes, std::size_t length, std::uint32_t* entryCount);

// Byte positions of entry i's fields within the block. Valid for i < N, where they lie
// below tocSize.
inline std::uint32_t entryOffsetField(std::uint32_t entry) { return kHeaderSize + kEntryFieldsSize * entry; }
inline std::uint32_t entrySizeField(std::uint32_t entry) { return entryOffsetField(entry) + 4; }

std::uint32_t readLittleEndian32(const unsigned char* bytes);
void writeLittleEndian32(unsigned char* bytes, std::uint32_t value);

// The patch-file-name rule. From the last underscore of name: an optional sign and decimal
// digits (leading zeros allowed), a point, and the rest of the name as the extension, which
// must be exactly "bin" or "adx" in any case. No white space anywhere in that part: a name
// such as "kit_5.bin (old)" or "x_20. bin" is a backup or a typing slip, not a replacement.
// The verdict says which part of the rule a name fails; for NamesEntry, entry gets the
// number, which may be negative: the caller checks it against N.
enum class PatchFileVerdict {
    NamesEntry,
    NoUnderscore,
    NotANumber,      // no decimal integer right after the last underscore, or one not
                     // followed by the point
    NumberTooLarge,  // the integer does not fit 32 bits
    NoExtension,     // nothing after the integer, or nothing after the point
    WrongExtension,  // an extension other than bin or adx
};
PatchFileVerdict classifyPatchFileName(const char* name, std::int32_t* entry);

// Files that archives made on another system (macOS) leave beside the content: a resource
// file "._name" beside each file, and all of them gathered in a folder "__MACOSX". Their
// bytes are never a game file, whatever their names say.
bool isResourceFileName(const char* name);     // starts with "._"
bool isResourceFolderName(const char* name);   // "__MACOSX", in any case
// Some component of the path (separated by '\\' or '/') is a resource folder.
bool liesInResourceFolder(const char* path);

// True, with the entry number, when classifyPatchFileName finds the name naming an entry.
bool patchFileEntry(const char* name, std::int32_t* entry);

} // namespace afs

#endif
