// The host's memory at the host's own addresses: one uninitialised section, placed at
// HOST_IMAGE_LOW by the link option --section-start=.host, reaching past the archive object
// table. Above it lies the stand-in's own data that the image points to (texts, category
// lists, the event-creation slot). prepareHostImage() fills all of it before the plug-in loads.
#include "patch/host.h"
#include "host_image.h"

    .section .host,"bw"
    .p2align 12
    .globl _hostImageStart
_hostImageStart:
    .space (HOST_ARCHIVE_OBJECT_TABLE + 4 * HOST_ARCHIVE_OBJECT_COUNT) - HOST_IMAGE_LOW
    .p2align 12
    .globl _standinHostData
_standinHostData:
    .space STANDIN_HOST_DATA_BYTES
    .globl _hostImageEnd
_hostImageEnd:
