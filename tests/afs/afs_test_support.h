// Helpers of the archive tests: archives built in memory, scratch folders, and the
// messages DebugLog writes while a test runs.
#ifndef KELMORA_TESTS_AFS_TEST_SUPPORT_H
#define KELMORA_TESTS_AFS_TEST_SUPPORT_H

#include "core/debug_log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace afstest {

// An AFS archive holding the entries in order, each starting at a multiple of 2048 after
// the table of contents block. The offsets and sizes are those of the bytes placed.
std::string makeArchive(const std::vector<std::string>& entries);
// Just a header and table of contents: entryCount pairs of (offset, size) as given, the
// block padded with zeros to padTo bytes (no padding when shorter than the table).
std::string makeTableOfContents(std::uint32_t entryCount,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& fields,
                                std::size_t padTo = 0);
// A deterministic pattern of the given length, different for each seed.
std::string patternBytes(std::size_t length, unsigned seed);
std::uint32_t fieldAt(const unsigned char* block, std::uint32_t offset);

// Takes DebugLog's messages for the object's life, in place of the console and the log.
using LogCapture = DebugLogCapture;

} // namespace afstest

#endif
