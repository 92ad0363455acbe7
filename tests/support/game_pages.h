// The game's code as the modules expect it, laid out in pages, for the tests that craft
// executable files: known code as its text gives it (open bytes 0, register moves as
// written), int3 everywhere else on the pages that hold the modules' places.
#ifndef KELMORA_TESTS_SUPPORT_GAME_PAGES_H
#define KELMORA_TESTS_SUPPORT_GAME_PAGES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace testpages {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kPage = 0x1000;

// Page address -> its 4096 bytes, for every module that compares code.
std::map<std::uint32_t, Bytes> gamePages();

void put16(Bytes& bytes, std::size_t at, std::uint32_t value);
void put32(Bytes& bytes, std::size_t at, std::uint32_t value);

} // namespace testpages

#endif
