// "standin.exe sites": every hook site with the bytes now there; without the plug-in, the
// game's own code.
#include "patch_test_support.h"

#include "host_image.h"
#include "patch/host.h"
#include "support/game_folder.h"
#include "support/host_address_text.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

struct SiteLine {
    std::string address, length, bytes;
};

// Each line is padded or cut to three fields, so a short line gives empty strings that fail the
// comparison instead of an access past the end.
std::vector<SiteLine> parseSites(const std::string& output) {
    std::vector<SiteLine> lines;
    for (const std::string& line : linesOf(output)) {
        std::vector<std::string> fields = fieldsOf(line);
        fields.resize(3);
        lines.push_back({fields[0], fields[1], fields[2]});
    }
    return lines;
}

// The operand of the indirect call FF 15 is the slot's address, lowest byte first: 0x12345678
// would give 78 56 34 12. It is taken from this test program, so the test needs the slot at the
// same address in both programs.
std::string slotBytes() {
    const host::Address slot = standin::createEventSlot();
    return patchtest::hex({static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(slot >> 8),
                           static_cast<std::uint8_t>(slot >> 16), static_cast<std::uint8_t>(slot >> 24)});
}

TEST(SitesCommand, WithoutThePluginListsTheGamesOwnCode) {
    // The instructions the archive and exhibition hooks cover, as the game has them.
    const SiteLine expected[] = {
        {hostAddressText(HOST_READ_ISSUE_SITE), "16", "8B 4E 34 51 FF D0 83 C4 04 C7 46 04 00 00 00 00"},
        {hostAddressText(HOST_TRACE_CALL_SITE), "10", "50 51 E8 27 14 00 00 83 C4 08"},
        {hostAddressText(HOST_TRACE_JUMP_SITE), "6", "8B 86 AC 00 00 00"},
        {hostAddressText(HOST_OPEN_EVENT_SITE), "14", "6A 00 6A 00 6A 01 6A 00 FF 15 " + slotBytes()},
        {hostAddressText(HOST_CLOSE_EVENT_SITE), "11", "50 FF D3 89 B7 7C 02 00 00 8B CF"},
        {hostAddressText(HOST_REQUEST_SIZE_SITE), "5", "05 FF 07 00 00"},
        {hostAddressText(HOST_ENTRY_SIZE_SITE), "7", "8B 8C BE 1C 01 00 00"},
        {hostAddressText(HOST_STORE_ENTRY_SIZE_SITE), "6", "8B 44 24 24 89 10"},
        {hostAddressText(HOST_READ_LIMIT_SITE), "5", "89 42 08 89 07"},
        {hostAddressText(HOST_LOAD_AFS_SITE), "7", "89 34 9D 60 18 A2 01"},
        {hostAddressText(HOST_CAPTURE_SITE), "5", "2D 04 10 00 00"},
        {hostAddressText(HOST_MODE_SITE), "7", "31 ED 45 83 E8 02 90"},
        {hostAddressText(HOST_SUBSTITUTE_SITE), "6", "8B 8E 7C 01 00 00"},
    };
    GameFolder game("sites");
    const GameFolder::Run run = game.run("--no-plugin sites");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<SiteLine> sites = parseSites(run.output);
    ASSERT_EQ(sites.size(), 15u) << run.output;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sites[i].address, expected[i].address) << i;
        EXPECT_EQ(sites[i].length, expected[i].length) << i;
        EXPECT_EQ(sites[i].bytes, expected[i].bytes) << i;
    }
    // The two list code stretches: the same code as this test program's own image holds.
    standin::resetHostImage();
    const struct {
        host::Address site, end;
    } stretches[] = {{HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END}, {HOST_NATION_LIST_SITE, HOST_NATION_LIST_END}};
    for (std::size_t i = 0; i < 2; ++i) {
        const SiteLine& line = sites[std::size(expected) + i];
        EXPECT_EQ(line.address, hostAddressText(stretches[i].site));
        EXPECT_EQ(line.length, std::to_string(stretches[i].end - stretches[i].site));
        EXPECT_EQ(line.bytes, patchtest::hex(patchtest::bytesAt(stretches[i].site, stretches[i].end - stretches[i].site)));
    }
}

} // namespace
