// An upgrade unpacked while the game ran: everything is new but the kelmora.dll that the game
// held loaded. The checker names both versions; the same version, or no kelmora.dll, says
// nothing.
#include "checker_game.h"
#include "kelmora_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// kelmora.dll with the file version of its version resource's fixed part changed; a
// signature of 0 makes it no version resource the system reads.
std::string dllOfVersion(const std::string& dll, std::uint32_t signature, std::uint16_t major, std::uint16_t minor,
                         std::uint16_t patch, std::uint16_t tweak) {
    std::string bytes = dll;
    const std::string mark("\xBD\x04\xEF\xFE", 4);
    const std::size_t at = bytes.find(mark);
    EXPECT_NE(at, std::string::npos) << "kelmora.dll has no version resource";
    if (at == std::string::npos) return bytes;
    const std::uint32_t fields[] = {signature, 0x00010000, std::uint32_t(major) << 16 | minor,
                                    std::uint32_t(patch) << 16 | tweak};
    std::memcpy(&bytes[at], fields, sizeof fields);
    return bytes;
}

TEST(CheckerInstalledVersion, AKelmoraDllOfAnotherVersionIsNamedBesideTheCheckersOwn) {
    const std::string advice =
        ": the game starts that kelmora.dll, and this check describes " KELMORA_VERSION_TEXT
        " (an upgrade unpacked while the game ran leaves the old kelmora.dll in place): close the game and unpack "
        "the zip again";
    const struct {
        const char* name;
        bool replaced;            // kelmora.dll changed; false: as built
        std::uint32_t signature;
        const char* warning;      // after "warning: GAME\kelmora.dll: "; nullptr: none
    } cases[] = {
        {"the same version", false, 0, nullptr},
        {"an older version", true, 0xFEEF04BD, "is version 1.3.1.2, but this kelmora-check is " KELMORA_VERSION_TEXT},
        {"a build without a version", true, 0, "carries no version, so it is 1.3.1.2 or older, but this kelmora-check is "
                                               KELMORA_VERSION_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerGame game("check-installed-version");
        game.write("kelmora/kelmora.xml", configuration("<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"1.25\"/>\n"));
        if (c.replaced)
            game.write("kelmora.dll", dllOfVersion(game.folder().readFile("kelmora.dll"), c.signature, 1, 3, 1, 2));
        const CheckResult checked = game.problems();
        EXPECT_EQ(checked.exitCode, 0) << ::testing::PrintToString(checked.lines);
        EXPECT_EQ(checked.lines, c.warning ? Lines{"warning: GAME\\kelmora.dll: " + std::string(c.warning) + advice}
                                           : Lines{});
    }
}

} // namespace
