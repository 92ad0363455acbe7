// The host game executable as the plug-in relies on it: every host address of the
// system (hook sites, ends, continuation addresses, routines, tables, values) and the
// layouts of the host records it reads or writes. No other file writes a host address
// as a number. The plug-in serves this one build of the host only, and looks at the code of
// each site before it patches it.
//
// The file is read by the C++ code and by the assembler stubs (.S), so the addresses are
// preprocessor constants; the C++ view below gives them names and types.
#ifndef KELMORA_PATCH_HOST_H
#define KELMORA_PATCH_HOST_H

// --- Archive loading (load hook) ---------------------------------------------------
#define HOST_LOAD_AFS_SITE           0x5E9E14  // mov [0x1A21860 + 4*ebx], esi (7 bytes)
#define HOST_LOAD_AFS_CONTINUE       0x5E9E1B
#define HOST_ARCHIVE_OBJECT_TABLE    0x1A21860 // 32-bit pointers, indexed by archive number
#define HOST_ARCHIVE_OBJECT_COUNT    17        // archive numbers 0 to 16

// --- Archive read path --------------------------------------------------------------
#define HOST_READ_ISSUE_SITE         0x5FC72B  // call site, end 0x5FC73B
#define HOST_READ_ISSUE_END          0x5FC73B
#define HOST_TRACE_CALL_SITE         0xF93542  // call site, end 0xF9354C
#define HOST_TRACE_CALL_END          0xF9354C
#define HOST_TRACE_ROUTINE           0xF94970  // cdecl (archive, entry) -> eax
#define HOST_TRACE_JUMP_SITE         0x5EC9B9  // jump site, 6 bytes
#define HOST_TRACE_JUMP_CONTINUE     0x5EC9BF
#define HOST_OPEN_EVENT_SITE         0x5EECE2  // call site, end 0x5EECF0
#define HOST_OPEN_EVENT_END          0x5EECF0
#define HOST_CLOSE_EVENT_SITE        0x5EEF0F  // call site, end 0x5EEF1A
#define HOST_CLOSE_EVENT_END         0x5EEF1A
#define HOST_REQUEST_SIZE_SITE       0xF93317  // jump site, 5 bytes
#define HOST_REQUEST_SIZE_CONTINUE   0xF9331C
#define HOST_ENTRY_SIZE_SITE         0x5E92C6  // jump site, 7 bytes
#define HOST_ENTRY_SIZE_CONTINUE     0x5E92CD
#define HOST_STORE_ENTRY_SIZE_SITE   0x5E9301  // jump site, 6 bytes
#define HOST_STORE_ENTRY_SIZE_CONTINUE 0x5E9307
#define HOST_READ_LIMIT_SITE         0x5EED68  // jump site, 5 bytes
#define HOST_READ_LIMIT_CONTINUE     0x5EED6D
#define HOST_DIRECT_READ_ROUTINE     0x5EE150  // the code address at +0x30 of a read object

// Fields the archive hooks use, as byte offsets.
#define HOST_READ_OBJECT_CLEARED     0x04   // read object: set to 0 by the covered code
#define HOST_READ_OBJECT_ROUTINE     0x30   // read object: a host code address
#define HOST_READ_OBJECT_REQUEST     0x34   // read object: pointer to the read request
#define HOST_REQUEST_FILE            0x00   // read request: file handle
#define HOST_REQUEST_POSITION        0x0C   // read request: read position (low 32 bits)
#define HOST_REQUEST_EVENT           0x14   // read request: event handle
#define HOST_REQUEST_POSITION_COPY   0x18   // read request: second copy of the position
#define HOST_DESCRIPTOR_ARCHIVE      0x0C   // entry descriptor (ECX at the request-size site)
#define HOST_DESCRIPTOR_ENTRY        0x10
#define HOST_TRACE_JUMP_ENTRY_FIELD  0xAC   // [esi+0xAC] loaded at the trace jump site
#define HOST_ENTRY_SIZE_TABLE        0x11C  // [esi + 4*edi + 0x11C]: entry sizes of an archive object
#define HOST_STORE_RESULT_STACK_SLOT 0x24   // [esp+0x24]: address of the size result variable
#define HOST_READ_LIMIT_FIELD        0x08   // [edx+0x08] written at the read-limit site
#define HOST_RELEASE_OWNER_FIELD     0x27C  // [edi+0x27C] written at the event release site
#define HOST_READ_LIMIT_VALUE        0x7FFFF800
#define HOST_REQUEST_SIZE_PADDING    0x7FF

// --- Stadium and music tables -------------------------------------------------------
#define HOST_STADIUM_TABLE           0x16445A0 // 24 records of 236 bytes
#define HOST_STADIUM_COUNT           24
#define HOST_STADIUM_RECORD_SIZE     236
#define HOST_STADIUM_VALUE           0xFDEDEF  // 32-bit value, set to 0x6EB
#define HOST_STADIUM_VALUE_SET       0x6EB
#define HOST_MUSIC_TABLE             0x12787E8 // 47 entries of 12 bytes
#define HOST_MUSIC_COUNT             47
#define HOST_MUSIC_ENTRY_SIZE        12

// --- Exhibition categories ----------------------------------------------------------
#define HOST_CATEGORY_ROUTINE        0xFD9560  // thiscall-like: ecx, seven stack arguments, callee pops
#define HOST_LEAGUE_LIST_SITE        0xFDA0B4  // call site, end 0xFDA15F (171 bytes)
#define HOST_LEAGUE_LIST_END         0xFDA15F
#define HOST_NATION_LIST_SITE        0xFDA173  // call site, end 0xFDA1AF (60 bytes)
#define HOST_NATION_LIST_END         0xFDA1AF
#define HOST_CAPTURE_SITE            0x579F07  // jump site, 5 bytes
#define HOST_CAPTURE_CONTINUE        0x579F0C
#define HOST_CAPTURE_SUBTRAHEND      0x1004
#define HOST_MODE_SITE               0x579F12  // jump site, 7 bytes
#define HOST_MODE_CONTINUE           0x579F19
#define HOST_SUBSTITUTE_SITE         0x57A161  // jump site, 6 bytes
#define HOST_SUBSTITUTE_CONTINUE     0x57A167
#define HOST_SUBSTITUTE_VALUE        399
#define HOST_SUBSTITUTE_ECX_FIELD    0x17C     // [esi+0x17C] loaded at the substitution site
#define HOST_EXHIBITION_NOP_RANGE    0x851458
#define HOST_EXHIBITION_NOP_LENGTH   26
#define HOST_EXHIBITION_VALUE_1      0x579EC1  // 16-bit values, written in this order
#define HOST_EXHIBITION_VALUE_2      0x579EF8
#define HOST_EXHIBITION_VALUE_3      0x579FC5
#define HOST_EXHIBITION_VALUE_4      0x579FF7
#define HOST_EXHIBITION_VALUE_5      0x57A133
#define HOST_EXHIBITION_VALUE_6      0x57A08B

// --- The game's code at the patched sites ---------------------------------------------
// The bytes the game holds where the plug-in writes its hooks: the instructions each site
// covers, assembled from host_code.nasm (the test host_code assembles it again and compares).
// Each module's patch plan (patch/patch_plan.h) names the places it writes, with these texts
// where the code is known in full; a module looks at all of them before it writes anything.
// Hexadecimal bytes; "??" a byte the build decides and the plug-in does not rely on (the
// import slot); "{..}" a register-to-register instruction, which may come in either direction.
#define HOST_READ_ISSUE_CODE         "8B 4E 34 51 FF D0 83 C4 04 C7 46 04 00 00 00 00"
#define HOST_TRACE_CALL_CODE         "50 51 E8 27 14 00 00 83 C4 08"  // call 0xF94970
#define HOST_TRACE_JUMP_CODE         "8B 86 AC 00 00 00"
#define HOST_OPEN_EVENT_CODE         "6A 00 6A 00 6A 01 6A 00 FF 15 ?? ?? ?? ??"
#define HOST_CLOSE_EVENT_CODE        "50 FF D3 89 B7 7C 02 00 00 {89 F9}"
#define HOST_REQUEST_SIZE_CODE       "05 FF 07 00 00"
#define HOST_ENTRY_SIZE_CODE         "8B 8C BE 1C 01 00 00"
#define HOST_STORE_ENTRY_SIZE_CODE   "8B 44 24 24 89 10"
#define HOST_READ_LIMIT_CODE         "89 42 08 89 07"
#define HOST_LOAD_AFS_CODE           "89 34 9D 60 18 A2 01"
#define HOST_CAPTURE_CODE            "2D 04 10 00 00"
#define HOST_SUBSTITUTE_CODE         "8B 8E 7C 01 00 00"

// --- Extent of the image that the stand-in game reproduces ---------------------------
// The stand-in game and the test programs hold the host's memory in one section that starts
// here (the link option --section-start=.host in CMakeLists.txt) and reaches past the
// archive object table. Below every host address above; the plug-in never uses it.
#define HOST_IMAGE_LOW               0x570000

#ifndef __ASSEMBLER__
#include <cstdint>

namespace host {

using Address = std::uint32_t;

// A site and the code the game holds there (one of the texts above).
struct SiteCode {
    Address site;
    const char* code;
};

// Stadium record: 236 bytes. Only these fields are written by the plug-in.
struct StadiumRecordLayout {
    static constexpr unsigned licensed = 0;    // 8-bit
    static constexpr unsigned u2 = 1;          // 8-bit
    static constexpr unsigned u3 = 2;          // 8-bit
    static constexpr unsigned u4 = 3;          // 8-bit
    static constexpr unsigned sod = 4;         // 8-bit
    static constexpr unsigned audience = 8;    // 32-bit
    static constexpr unsigned year = 12;       // 32-bit
    static constexpr unsigned name = 113;      // up to 103 bytes, NUL included
    static constexpr unsigned nameCapacity = 103;
    static constexpr unsigned continent = 216; // pointer to text
    static constexpr unsigned nation = 224;    // pointer to text
    static constexpr unsigned city = 232;      // pointer to text
};

// Music entry: 12 bytes.
struct MusicEntryLayout {
    static constexpr unsigned index = 0;   // 16-bit
    static constexpr unsigned name = 4;    // pointer to text
    static constexpr unsigned artist = 8;  // pointer to text
};

} // namespace host
#endif // __ASSEMBLER__

#endif
