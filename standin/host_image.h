// The stand-in game's host image: the memory that the plug-in patches and reads, at the
// host's own addresses (the .host section of standin.exe and of every test program).
//
// The executable standin.exe holds it in its file, as the game's executable holds its code;
// prepareHostImage() fills it in the programs whose file does not (the tests), as the game's
// image would be, before the plug-in loads:
//  - at each of the fifteen hook sites the game's own instructions, byte for byte, with
//    int3 filler around them (a run that strays off the code traps);
//  - the host routines 0xF94970 (trace) and 0xFD9560 (category), which record their calls;
//  - the stadium table, the music list, the value at 0xFDEDEF, the six 16-bit values, the
//    26 bytes at 0x851458, and the archive object table (zeroed);
//  - code pages execute-read, data pages read-write, as in a loaded image.
//
// Joined host code, for runs through several sites: 0x579F0C jumps to 0x579F12 and 0x579F19
// jumps to 0x57A161, so one run from 0x579F07 to 0x57A167 passes the three exhibition
// sites in order. 0x5EE150 holds a plain return. Every other byte after a site's
// continuation address is int3 filler, room for the site runner's capture jump.
#ifndef STANDIN_HOST_IMAGE_H
#define STANDIN_HOST_IMAGE_H

// Bytes of the stand-in's own data area in the host section (host_section.S).
#define STANDIN_HOST_DATA_BYTES 0xC000
// What the host routines leave in ECX and EDX (see below).
#define STANDIN_TRACE_ROUTINE_ECX 0xC1C1C1C1
#define STANDIN_TRACE_ROUTINE_EDX 0xD1D1D1D1
#define STANDIN_CATEGORY_ROUTINE_ECX 0xC2C2C2C2
#define STANDIN_CATEGORY_ROUTINE_EDX 0xD2D2D2D2

#ifndef __ASSEMBLER__
#include "patch/host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Fills the image the first time; later calls do nothing. Registered as the stand-in's first
// preparation; tests call it themselves (the site runner does too).
void prepareHostImage();
// Fills the image again as the game has it (undoing every patch and table change) and
// clears the recorded routine calls.
void resetHostImage();
// True in standin.exe, whose file holds the filled image (prepareHostImage then leaves the
// image as it is); false in a program whose image is filled at run time.
bool hostImageFromFile();
// A copy of this program's executable at path whose host image sections hold the image as
// it is in memory now (standin --write-image). False when it cannot be written.
bool writeImageFile(const std::string& path);

// The fifteen hook sites of the system: the ten archive sites (in the order the archive
// hooks are written), the three exhibition jump sites and the two exhibition code stretches.
// They are the calls and jumps of the modules' patch plans (tests/patch holds the two equal),
// written here from patch/host.h so that the stand-in, the model of the game, carries none of
// the plug-in's code or imports.
struct HookSite {
    const char* name;
    host::Address address;
    std::uint32_t length;
};
const std::vector<HookSite>& hookSites();

// Writes bytes into the image whatever the protection of its pages (each page is given back
// its own protection; code is flushed). False, and nothing written, if a page is not mapped.
bool writeHostMemory(host::Address address, const void* bytes, std::size_t length);

// --- The host routines --------------------------------------------------------------------

// 0xF94970, cdecl (archive, entry) -> EAX = traceRoutineResult(archive, entry). Like any
// cdecl routine it changes ECX and EDX: it leaves kTraceRoutineEcx and kTraceRoutineEdx
// there. The flags and every other register are kept.
constexpr std::uint32_t kTraceRoutineEcx = STANDIN_TRACE_ROUTINE_ECX;
constexpr std::uint32_t kTraceRoutineEdx = STANDIN_TRACE_ROUTINE_EDX;
std::uint32_t traceRoutineResult(std::uint32_t archive, std::uint32_t entry);

struct TraceRoutineCall {
    std::uint32_t archive;
    std::uint32_t entry;
};
std::vector<TraceRoutineCall> traceRoutineCalls();

// 0xFD9560: ECX and seven 32-bit stack arguments, which it removes (ret 28). It leaves
// EAX = 1, ECX = kCategoryRoutineEcx, EDX = kCategoryRoutineEdx; flags and every other
// register are kept.
constexpr std::uint32_t kCategoryRoutineEcx = STANDIN_CATEGORY_ROUTINE_ECX;
constexpr std::uint32_t kCategoryRoutineEdx = STANDIN_CATEGORY_ROUTINE_EDX;

struct CategoryRoutineCall {
    std::uint32_t ecx;
    std::uint32_t row;
    std::uint32_t kind;
    host::Address teamIdsAddress;
    std::int32_t teamCount;
    std::uint32_t fifth;          // 0 from the game's code
    host::Address textAddress;    // 0: no text
    host::Address iconAddress;
    // Copies of what the addresses held at the call (the team ids: at most kMaxCopiedTeams).
    std::string text;
    std::string icon;
    std::vector<std::uint16_t> teamIds;
};
constexpr std::int32_t kMaxCopiedTeams = 128;
std::vector<CategoryRoutineCall> categoryRoutineCalls();

void clearHostRoutineCalls();

// --- The stand-in's own category lists (what the game's list code hands the routine) -----
// Rows 0 .. nation count - 1 are nations (kind 0), then the leagues (kind 1).
struct HostCategory {
    const char* text; // null: no text
    const char* icon;
    std::vector<std::uint16_t> teamIds;
};
const std::vector<HostCategory>& hostNationCategories();
const std::vector<HostCategory>& hostLeagueCategories();

// --- Original values -----------------------------------------------------------------------
constexpr std::uint32_t kOriginalStadiumValue = 0x5DC;      // at 0xFDEDEF
constexpr std::uint16_t kOriginalExhibitionValueOdd = 0x1003;  // values 1, 3, 5
constexpr std::uint16_t kOriginalExhibitionValueEven = 0x1002; // values 2, 4, 6

// --- Room for tests -------------------------------------------------------------------------
// Pages of the host section that the image leaves empty and read-write, one below every
// host address and one above every site and routine (and below the archive table).
host::Address scratchPageBelowSites();
host::Address scratchPageAboveSites();
constexpr std::uint32_t kPageSize = 0x1000;

// The stand-in's slot, in the host section, that holds CreateEventA for the code at 0x5EECE2.
host::Address createEventSlot();

} // namespace standin

#endif // __ASSEMBLER__
#endif
