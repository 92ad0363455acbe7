// A game without its stadium table or music list where they belong (the pages cannot be
// read): the selector reads nothing, writes nothing and answers false, instead of faulting.
#include "core/temp_folder.h"
#include "host_image.h"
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

struct UnreadableTable {
    const char* name;
    host::Address table;
    std::uint32_t size;
    const char* dataFile;
    bool (*load)(const char* path);
};

bool loadStadiums(const char* path) { return StadiumSelector().load(path); }
bool loadMusic(const char* path) { return MusicSelector().load(path); }

std::vector<std::uint8_t> bytesAt(host::Address address, std::size_t length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

TEST(UnreadableHostTable, TheSelectorReadsAndWritesNothing) {
    const UnreadableTable cases[] = {
        {"stadium table", HOST_STADIUM_TABLE, HOST_STADIUM_COUNT * HOST_STADIUM_RECORD_SIZE,
         "<KELMORA><StadiumSelector><Stadium name=\"New Ground\"/></StadiumSelector></KELMORA>", loadStadiums},
        {"music list", HOST_MUSIC_TABLE, HOST_MUSIC_COUNT * HOST_MUSIC_ENTRY_SIZE,
         "<KELMORA><MusicSelector><Music name=\"New Song\"/></MusicSelector></KELMORA>", loadMusic},
    };
    TempFolder folder;
    for (const UnreadableTable& c : cases) {
        SCOPED_TRACE(c.name);
        standin::resetHostImage();
        folder.writeFile("data.xml", c.dataFile);
        const std::vector<std::uint8_t> value = bytesAt(HOST_STADIUM_VALUE, 4);
        // The last page of the table only: the range as a whole is then unreadable.
        const host::Address lastPage = (c.table + c.size - 1) & ~(standin::kPageSize - 1);
        DWORD previous = 0;
        ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(lastPage), 1, PAGE_NOACCESS, &previous));
        const bool loaded = c.load(folder.pathOf("data.xml").c_str());
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(reinterpret_cast<void*>(lastPage), &info, sizeof info);
        DWORD ignored = 0;
        ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(lastPage), 1, previous, &ignored));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_NOACCESS)) << "the protection is left as it was";
        EXPECT_EQ(bytesAt(HOST_STADIUM_VALUE, 4), value) << "not even the stadium value";
        const std::vector<std::uint8_t> table = bytesAt(c.table, c.size);
        standin::resetHostImage();
        EXPECT_EQ(table, bytesAt(c.table, c.size)) << "the table as the game has it";
        // The same file with the table readable loads.
        EXPECT_TRUE(c.load(folder.pathOf("data.xml").c_str()));
        standin::resetHostImage();
    }
}

} // namespace
