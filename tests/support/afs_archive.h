// AFS archives for the tests and benchmarks, written with the layout of afs/afs_format.h: the
// header, the table of contents in its block (the smallest multiple of 2048 bytes above it),
// then the entries in order, each at a multiple of the alignment after the block.
#ifndef KELMORA_TESTS_SUPPORT_AFS_ARCHIVE_H
#define KELMORA_TESTS_SUPPORT_AFS_ARCHIVE_H

#include <cstdint>
#include <string>
#include <vector>

namespace testarchive {

constexpr std::uint32_t kSector = 2048;

// The archive holding the entries; with the game's alignment of 2048 the file ends padded to
// a whole sector, with an alignment of 1 the entries follow each other and nothing pads.
std::string afsArchive(const std::vector<std::string>& entries, std::uint32_t alignment = kSector);
// Only the header and the table of contents block of the archive whose entries have these
// sizes, their offsets as afsArchive would place them.
std::string afsTableOfContents(const std::vector<std::uint32_t>& sizes, std::uint32_t alignment = kSector);

} // namespace testarchive

#endif
