/*
 * Builds AFS archives as byte strings in memory for the tests. makeArchive lays out the offsets
 * and sizes first, has makeTableOfContents write them, and then appends the entries at those same
 * offsets; fieldAt reads a number back from such a block.
 */
#include "afs_test_support.h"

#include <windows.h>

#include <cstring>

namespace afstest {

namespace {
void putField(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::size_t roundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }
} // namespace

std::string makeTableOfContents(std::uint32_t entryCount,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& fields,
                                std::size_t padTo) {
    std::string bytes(8 + 8 * fields.size(), '\0');
    bytes.replace(0, 4, std::string("AFS\0", 4));
    putField(bytes, 4, entryCount);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        putField(bytes, 8 + 8 * i, fields[i].first);
        putField(bytes, 12 + 8 * i, fields[i].second);
    }
    if (bytes.size() < padTo) bytes.resize(padTo, '\0');
    return bytes;
}

std::string makeArchive(const std::vector<std::string>& entries) {
    // The division rounds down before a block is added, so a table that fills its block exactly
    // gets another one: 254 entries (2040 bytes) give 2048, 255 entries (2048 bytes) give 4096.
    const std::size_t tocBlock = (8 + 8 * entries.size()) / 2048 * 2048 + 2048;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
    std::size_t offset = tocBlock;
    for (const std::string& entry : entries) {
        fields.emplace_back(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(entry.size()));
        offset = roundUp(offset + entry.size(), 2048);
    }
    std::string bytes = makeTableOfContents(static_cast<std::uint32_t>(entries.size()), fields, tocBlock);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Zeros fill the gap up to the offset the table already names.
        bytes.resize(fields[i].first, '\0');
        bytes += entries[i];
    }
    bytes.resize(roundUp(bytes.size(), 2048), '\0');
    return bytes;
}

std::string patternBytes(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    // The 1 added keeps seed 0 from starting at state 0.
    std::uint32_t state = 0x9E3779B9u * (seed + 1);
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after few steps.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::uint32_t fieldAt(const unsigned char* block, std::uint32_t offset) {
    std::uint32_t value;
    // Copying puts no alignment demand on offset.
    std::memcpy(&value, block + offset, 4);
    return value;
}

} // namespace afstest
