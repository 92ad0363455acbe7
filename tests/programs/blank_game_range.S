// Zero-filled memory over the game's whole address range, from HOST_IMAGE_LOW to past the archive
// object table: a program whose own data lies where the game's code and tables would be.
#include "patch/host.h"

    .section .host,"bw"
    .p2align 12
blankGameRange:
    .space (HOST_ARCHIVE_OBJECT_TABLE + 4 * HOST_ARCHIVE_OBJECT_COUNT) - HOST_IMAGE_LOW
