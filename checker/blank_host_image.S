// The game's address range, reserved and blank: the selectors that the checker runs write
// their tables into this memory at the game's own addresses. Uninitialised, so the file
// holds none of the game's code (the game-folder check does not take it for a game).
#include "patch/host.h"

    .section .host,"bw"
    .p2align 12
    .space (HOST_ARCHIVE_OBJECT_TABLE + 4 * HOST_ARCHIVE_OBJECT_COUNT) - HOST_IMAGE_LOW
