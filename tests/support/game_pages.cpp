#include "support/game_pages.h"

#include "startup/kelmora_modules.h"
#include "patch/host_code.h"
#include "patch/patch_plan.h"

#include <cstring>

namespace testpages {

std::map<std::uint32_t, Bytes> gamePages() {
    std::map<std::uint32_t, Bytes> pages;
    for (const KelmoraModule& module : kelmoraModules) {
        if (!module.comparesCode) continue;
        for (const PatchPlace& place : module.plan()) {
            for (std::uint32_t k = 0; k < place.length; ++k) {
                Bytes& page = pages[(place.address + k) & ~(kPage - 1)];
                if (page.empty()) page.assign(kPage, 0xCC);
            }
            if (!place.knownInFull()) continue;
            const CodePattern pattern(place.code);
            for (std::size_t k = 0; k < pattern.length(); ++k) {
                const std::uint32_t address = place.address + static_cast<std::uint32_t>(k);
                pages[address & ~(kPage - 1)][address & (kPage - 1)] = pattern.isOpen(k) ? 0 : pattern.byte(k);
            }
        }
    }
    return pages;
}

void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

} // namespace testpages
