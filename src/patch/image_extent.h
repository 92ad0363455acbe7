// Where an executable image lies in the address space, as the system mapped it.
#ifndef KELMORA_PATCH_IMAGE_EXTENT_H
#define KELMORA_PATCH_IMAGE_EXTENT_H
#include "patch/host.h"

#include <cstdint>

struct ImageExtent {
    host::Address base = 0;
    std::uint32_t size = 0;

    bool holds(std::uint64_t address, std::uint64_t length) const {
        return address >= base && address + length <= std::uint64_t{base} + size;
    }
};

// The main module of the process (the game's executable, when this is the game): its base
// and the size of its image from its own headers.
ImageExtent mainImageExtent();

#endif
