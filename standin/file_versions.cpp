/*
 * Makes file contents from a version and size, and recognises them by parsing the header,
 * rebuilding the bytes and comparing.
 */
#include "file_versions.h"

#include <cstdio>

namespace standin {

std::string versionBytes(std::uint32_t version, std::uint32_t size) {
    std::string bytes = "kelmora version " + std::to_string(version) + " size " + std::to_string(size) + "\n";
    const std::size_t header = bytes.size();
    // The header is never cut: version 1 with size 10 still gives 26 bytes.
    bytes.resize(header > size ? header : size);
    for (std::size_t i = header; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((version * 131u + i * 7u) & 0xFF);
    return bytes;
}

std::uint32_t wholeVersion(const std::vector<std::uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    unsigned long version = 0;
    unsigned long size = 0;
    if (std::sscanf(text.c_str(), "kelmora version %lu size %lu\n", &version, &size) != 2 || version == 0) return 0;
    // A valid header is not enough: a truncated, extended or altered body fails this comparison
    // and gives 0.
    return versionBytes(static_cast<std::uint32_t>(version), static_cast<std::uint32_t>(size)) == text
               ? static_cast<std::uint32_t>(version) : 0;
}

} // namespace standin
