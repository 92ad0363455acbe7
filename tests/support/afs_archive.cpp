#include "support/afs_archive.h"

#include "afs/afs_format.h"

#include <stdexcept>

namespace testarchive {
namespace {

std::uint64_t roundedUp(std::uint64_t value, std::uint32_t unit) { return (value + unit - 1) / unit * unit; }

void put32(std::string& bytes, std::uint32_t at, std::uint32_t value) {
    afs::writeLittleEndian32(reinterpret_cast<unsigned char*>(&bytes[at]), value);
}

// The table of contents block, and the offset of every entry.
std::string block(const std::vector<std::uint32_t>& sizes, std::uint32_t alignment, std::vector<std::uint64_t>& offsets) {
    const std::uint32_t count = static_cast<std::uint32_t>(sizes.size());
    std::uint32_t tocSize = 0;
    if (!afs::tocSizeFor(count, &tocSize)) throw std::length_error("too many entries for an archive");
    std::string bytes(tocSize, '\0');
    put32(bytes, 0, afs::kArchiveMagic);
    put32(bytes, 4, count);
    std::uint64_t offset = tocSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets.push_back(offset);
        put32(bytes, afs::entryOffsetField(i), static_cast<std::uint32_t>(offset));
        put32(bytes, afs::entrySizeField(i), sizes[i]);
        offset = roundedUp(offset + sizes[i], alignment);
    }
    return bytes;
}

} // namespace

std::string afsArchive(const std::vector<std::string>& entries, std::uint32_t alignment) {
    std::vector<std::uint32_t> sizes;
    for (const std::string& entry : entries) sizes.push_back(static_cast<std::uint32_t>(entry.size()));
    std::vector<std::uint64_t> offsets;
    std::string bytes = block(sizes, alignment, offsets);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bytes.resize(static_cast<std::size_t>(offsets[i]), '\0');
        bytes += entries[i];
    }
    bytes.resize(static_cast<std::size_t>(roundedUp(bytes.size(), alignment)), '\0');
    return bytes;
}

std::string afsTableOfContents(const std::vector<std::uint32_t>& sizes, std::uint32_t alignment) {
    std::vector<std::uint64_t> offsets;
    return block(sizes, alignment, offsets);
}

} // namespace testarchive
