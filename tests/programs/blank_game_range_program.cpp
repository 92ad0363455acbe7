// A small 32-bit program that is not the game: its image holds zero-filled data over the
// game's whole address range. It reports how many of those bytes are not zero, writes that
// into a file of its folder and exits with a code of its own, so that a run with kelmora
// loaded can be compared with a run without it.
#include "patch/host.h"

#include <cstdint>
#include <cstdio>

int main() {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(HOST_IMAGE_LOW);
    const auto* end = reinterpret_cast<const std::uint8_t*>(HOST_ARCHIVE_OBJECT_TABLE + 4 * HOST_ARCHIVE_OBJECT_COUNT);
    unsigned long nonZero = 0;
    std::uintptr_t first = 0;
    for (const std::uint8_t* at = begin; at < end; ++at) {
        if (*at == 0) continue;
        if (nonZero++ == 0) first = reinterpret_cast<std::uintptr_t>(at);
    }
    std::printf("non-zero bytes: %lu (first at 0x%lX)\n", nonZero, static_cast<unsigned long>(first));
    if (std::FILE* file = std::fopen("blank-range.txt", "w")) {
        std::fprintf(file, "%lu\n", nonZero);
        std::fclose(file);
    }
    return 7;
}
