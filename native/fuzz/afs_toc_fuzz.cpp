// Fuzz target: the archive header and table-of-contents reading on the first bytes of an
// archive file. Checks the header and block-size rules against a direct computation, and
// reads every entry's fields from the block the table keeps (the file's bytes, zero-filled
// up to the block size), which must lie inside it.
#include "afs/afs_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) abort();
}

// Larger blocks are checked by arithmetic only.
constexpr uint64_t kMaxBlockToBuild = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t entryCount = 0;
    const bool isArchive = afs::readArchiveHeader(data, size, &entryCount);
    const bool expectArchive = size >= 8 && data[0] == 'A' && data[1] == 'F' && data[2] == 'S' &&
                               data[3] == 0;
    check(isArchive == expectArchive);
    if (!isArchive) return 0;
    check(entryCount == (uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 |
                         uint32_t{data[7]} << 24));

    // The smallest multiple of 2048 strictly above 8 + 8 * N, when it fits 32 bits.
    const uint64_t used = 8 + 8 * uint64_t{entryCount};
    const uint64_t expectedTocSize = (used / 2048 + 1) * 2048;
    uint32_t tocSize = 0;
    const bool fits = afs::tocSizeFor(entryCount, &tocSize);
    check(fits == (expectedTocSize <= 0xFFFFFFFFu));
    if (!fits) return 0;
    check(tocSize == expectedTocSize && tocSize % 2048 == 0 && tocSize > used &&
          tocSize - 2048 <= used);
    if (tocSize > kMaxBlockToBuild) return 0;

    std::vector<unsigned char> block(tocSize, 0);
    std::memcpy(block.data(), data, size < tocSize ? size : tocSize);
    for (uint32_t entry = 0; entry < entryCount; ++entry) {
        const uint32_t offsetField = afs::entryOffsetField(entry);
        const uint32_t sizeField = afs::entrySizeField(entry);
        check(offsetField == 8 + 8 * entry && sizeField == offsetField + 4);
        check(uint64_t{sizeField} + 4 <= tocSize);
        const uint32_t offset = afs::readLittleEndian32(&block[offsetField]);
        const uint32_t entrySize = afs::readLittleEndian32(&block[sizeField]);
        // Marking an entry replaced changes its offset field and nothing else.
        afs::writeLittleEndian32(&block[offsetField], afs::kReplacedMark);
        check(afs::readLittleEndian32(&block[offsetField]) == afs::kReplacedMark);
        check(afs::readLittleEndian32(&block[sizeField]) == entrySize);
        afs::writeLittleEndian32(&block[offsetField], offset);
    }
    // The block is the file's bytes, zero-filled past a short file.
    const size_t copied = size < tocSize ? size : tocSize;
    check(std::memcmp(block.data(), data, copied) == 0);
    for (size_t i = copied; i < block.size(); ++i) check(block[i] == 0);
    return 0;
}
