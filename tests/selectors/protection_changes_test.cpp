// What a selector writes into the game, seen by every protection change it asks Windows for:
// each write of the plug-in makes its range writable first (patch/host_patcher.h), so a range
// that is never made writable is never written, not even with the bytes it holds. The
// stand-in's host image runs in this test's own process, where the plug-in's calls of
// VirtualProtect go through the test's import entry; it is pointed at a recorder.
#include "host_image.h"
#include "core/temp_folder.h"
#include "patch/host.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ProtectFunction = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);
extern "C" ProtectFunction importedVirtualProtect asm("__imp__VirtualProtect@16");

struct ProtectionChange {
    std::uintptr_t address;
    std::size_t size;
};
std::vector<ProtectionChange> writableRanges;
ProtectFunction systemVirtualProtect = nullptr;

BOOL WINAPI recordingVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (protection & writable) writableRanges.push_back({reinterpret_cast<std::uintptr_t>(address), size});
    return systemVirtualProtect(address, size, protection, previous);
}

void setImportEntry(ProtectFunction function) {
    DWORD previous = 0;
    ASSERT_TRUE(systemVirtualProtect(&importedVirtualProtect, sizeof importedVirtualProtect, PAGE_READWRITE,
                                     &previous));
    importedVirtualProtect = function;
    DWORD ignored = 0;
    systemVirtualProtect(&importedVirtualProtect, sizeof importedVirtualProtect, previous, &ignored);
}

// Every range made writable while the object lives is recorded.
class ProtectionRecorder {
public:
    ProtectionRecorder() {
        systemVirtualProtect = importedVirtualProtect;
        writableRanges.clear();
        setImportEntry(recordingVirtualProtect);
    }
    ~ProtectionRecorder() { setImportEntry(systemVirtualProtect); }
    ProtectionRecorder(const ProtectionRecorder&) = delete;
    ProtectionRecorder& operator=(const ProtectionRecorder&) = delete;

    // Whether any recorded range meets [address, address + size).
    static bool madeWritable(host::Address address, std::size_t size) {
        for (const ProtectionChange& change : writableRanges)
            if (change.address < address + size && address < change.address + change.size) return true;
        return false;
    }
};

struct FailedLoad {
    const char* what;
    const char* data;  // nullptr: no file
};
const FailedLoad failedLoads[] = {
    {"missing file", nullptr},
    {"broken XML", "<KELMORA><StadiumSelector><Stadium city=\"x\"/></KELMORA>"},
    {"no selector element", "<KELMORA><Other/></KELMORA>"},
};

struct Selector {
    const char* name;
    host::Address table;
    std::uint32_t size;
    const char* section;  // the data file's selector element
    const char* entry;    // its child element
    bool (*load)(const char* path);
};
const Selector selectors[] = {
    {"StadiumSelector", HOST_STADIUM_TABLE, HOST_STADIUM_COUNT * HOST_STADIUM_RECORD_SIZE, "StadiumSelector",
     "Stadium", [](const char* path) { return StadiumSelector().load(path); }},
    {"MusicSelector", HOST_MUSIC_TABLE, HOST_MUSIC_COUNT * HOST_MUSIC_ENTRY_SIZE, "MusicSelector", "Music",
     [](const char* path) { return MusicSelector().load(path); }},
};

TEST(SelectorWrites, AFileThatFailsToLoadLeavesTheTableUnwritten) {
    TempFolder folder;
    for (const Selector& selector : selectors) {
        for (const FailedLoad& c : failedLoads) {
            SCOPED_TRACE(std::string(selector.name) + ": " + c.what);
            standin::resetHostImage();
            DeleteFileA(folder.pathOf("data.xml").c_str());
            if (c.data) folder.writeFile("data.xml", c.data);
            bool loaded = true;
            {
                ProtectionRecorder recorder;
                loaded = selector.load(folder.pathOf("data.xml").c_str());
            }
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(ProtectionRecorder::madeWritable(selector.table, selector.size))
                << "the table was written back";
            // The stadium module's value is set whatever the file gives.
            EXPECT_EQ(ProtectionRecorder::madeWritable(HOST_STADIUM_VALUE, 4),
                      std::string(selector.name) == "StadiumSelector");
        }
        // The recorder sees the write of a file that loads.
        SCOPED_TRACE(std::string(selector.name) + ": a file that loads");
        standin::resetHostImage();
        folder.writeFile("data.xml", std::string("<KELMORA><") + selector.section + "><" + selector.entry +
                                         " name=\"x\"/></" + selector.section + "></KELMORA>");
        bool loaded = false;
        {
            ProtectionRecorder recorder;
            loaded = selector.load(folder.pathOf("data.xml").c_str());
        }
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(ProtectionRecorder::madeWritable(selector.table, selector.size));
    }
    standin::resetHostImage();
}

} // namespace
