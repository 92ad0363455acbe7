// The host's memory at the host's own addresses, as sections of the executable, from
// HOST_IMAGE_LOW to the end of the stand-in's own data. As in the game's executable file,
// the pages that hold code or tables are initialised contents of the file (code sections
// execute-read, table sections read-write) and everything between them is uninitialised
// read-write memory, so that the file stays small. The sections are .host00 to .host17, in
// address order; cmake/host-image.cmake places them one after the other from HOST_IMAGE_LOW.
//
// In the file that the linker writes, code pages hold int3 and tables zeros; standin.exe is
// that file with the image that prepareHostImage() builds written into these sections
// (standin --write-image), so its host image is complete as soon as Windows has mapped it.
#include "patch/host.h"
#include "host_image.h"

#define PAGE_DOWN(address) ((address) & ~0xFFF)
#define PAGE_UP(address) (((address) + 0xFFF) & ~0xFFF)

    .set host_at, HOST_IMAGE_LOW

// One section from the end of the previous one up to end: a gap (uninitialised), code
// (int3) or a table (zeros).
.macro host_filled name, flags, fill, end
    .section \name,"\flags"
    .if (\end) <= host_at
    .error "host image sections out of order"
    .endif
    .fill (\end) - host_at, 1, \fill
    .set host_at, \end
.endm

.macro host_gap name, end
    host_filled \name, bw, 0, \end
.endm

.macro host_code name, end
    .section .rdata,"dr"
    .long host_at, \end
    host_filled \name, xr, 0xCC, \end
.endm

.macro host_table name, end
    host_filled \name, dw, 0, \end
.endm

    // The code sections' ranges, as pairs of start and end (standinCodeRegions).
    .section .rdata,"dr"
    .p2align 2
    .globl _standinCodeRegions
_standinCodeRegions:

    .section .host00,"bw"
    .p2align 12
    .globl _hostImageStart
_hostImageStart:
    host_gap   .host00, PAGE_DOWN(HOST_EXHIBITION_VALUE_1)
    host_code  .host01, PAGE_UP(HOST_SUBSTITUTE_CONTINUE)          // exhibition mode code
    host_gap   .host02, PAGE_DOWN(HOST_ENTRY_SIZE_SITE)
    host_code  .host03, PAGE_UP(HOST_CLOSE_EVENT_END)              // archive loading and events
    host_gap   .host04, PAGE_DOWN(HOST_READ_ISSUE_SITE)
    host_code  .host05, PAGE_UP(HOST_READ_ISSUE_END)               // read issue
    host_gap   .host06, PAGE_DOWN(HOST_EXHIBITION_NOP_RANGE)
    host_code  .host07, PAGE_UP(HOST_EXHIBITION_NOP_RANGE + HOST_EXHIBITION_NOP_LENGTH + 1)
    host_gap   .host08, PAGE_DOWN(HOST_REQUEST_SIZE_SITE)
    host_code  .host09, PAGE_UP(HOST_TRACE_ROUTINE + 5)            // request size, trace
    host_gap   .host10, PAGE_DOWN(HOST_CATEGORY_ROUTINE)
    host_code  .host11, PAGE_UP(HOST_STADIUM_VALUE + 5)            // category lists, stadium value
    host_gap   .host12, PAGE_DOWN(HOST_MUSIC_TABLE)
    host_table .host13, PAGE_UP(HOST_MUSIC_TABLE + HOST_MUSIC_COUNT * HOST_MUSIC_ENTRY_SIZE)
    host_gap   .host14, PAGE_DOWN(HOST_STADIUM_TABLE)
    host_table .host15, PAGE_UP(HOST_STADIUM_TABLE + HOST_STADIUM_COUNT * HOST_STADIUM_RECORD_SIZE)
    host_gap   .host16, PAGE_DOWN(HOST_ARCHIVE_OBJECT_TABLE)

    .section .rdata,"dr"
    .globl _standinCodeRegionsEnd
_standinCodeRegionsEnd:

    // The archive object table, then the stand-in's own data that the image points to
    // (texts, category lists, the event-creation slot).
    .section .host17,"dw"
    .fill PAGE_UP(HOST_ARCHIVE_OBJECT_TABLE + 4 * HOST_ARCHIVE_OBJECT_COUNT) - host_at, 1, 0
    .globl _standinHostData
_standinHostData:
    .fill STANDIN_HOST_DATA_BYTES, 1, 0
    .globl _hostImageEnd
_hostImageEnd:
