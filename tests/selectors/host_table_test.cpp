// The write-back of a whole host table (a table place of a patch plan): the bytes land, and every page the table covers
// gets its own protection back, also read-only pages and two pages that differ.
#include "patch/host_patcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kPage = 4096;

DWORD protectionOf(const std::uint8_t* at) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(at, &info, sizeof info);
    return info.Protect;
}

TEST(HostTableWriteBack, WritesTheTableAndGivesEachPageItsOwnProtectionBack) {
    const struct {
        DWORD first;
        DWORD second;
    } cases[] = {
        {PAGE_READONLY, PAGE_READONLY},
        {PAGE_READONLY, PAGE_READWRITE},
        {PAGE_READWRITE, PAGE_READONLY},
        {PAGE_EXECUTE_READ, PAGE_READONLY},
        {PAGE_READONLY, PAGE_EXECUTE_READWRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
        auto* pages = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(pages, nullptr);
        std::memset(pages, 0xAA, 2 * kPage);
        DWORD previous = 0;
        ASSERT_TRUE(VirtualProtect(pages, kPage, c.first, &previous));
        ASSERT_TRUE(VirtualProtect(pages + kPage, kPage, c.second, &previous));

        // A table across the page boundary, as the stadium table lies in the game.
        std::vector<std::uint8_t> table(5664);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const std::uint32_t offset = 0x5A0;
        const auto address = static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pages + offset));
        EXPECT_TRUE(HostPatcher::writeBytes(address, table.data(), static_cast<std::uint32_t>(table.size())));

        EXPECT_EQ(std::memcmp(pages + offset, table.data(), table.size()), 0);
        EXPECT_EQ(pages[offset - 1], 0xAA);
        EXPECT_EQ(pages[offset + table.size()], 0xAA);
        EXPECT_EQ(protectionOf(pages), c.first);
        EXPECT_EQ(protectionOf(pages + kPage), c.second);
        VirtualFree(pages, 0, MEM_RELEASE);
    }
}

} // namespace
