// The plug-in's own hooks found at the sites, as those of another program (or of a copy of
// the plug-in that took no marker) would be: a second set-up refuses, names the place as
// patched by another program, and hooks nothing again. A second copy loaded into one game
// stops before any set-up (tests/startup).
#include "afs/afs_hooks.h"
#include "host_image.h"
#include "patch/host.h"
#include "patch/host_code.h"
#include "patch_test_support.h"
#include "selectors/exhibition_category_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> siteBytes(const host::SiteCode* sites, std::size_t count, std::uint32_t length) {
    std::vector<std::string> bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(patchtest::hex(patchtest::bytesAt(sites[i].site, length)));
    return bytes;
}

TEST(SecondCopy, FindsTheArchiveHooksInPlaceAndWritesNothing) {
    standin::resetHostImage();
    static const PatchFolderList folders;
    ASSERT_TRUE(installAfsHooks(&folders));
    const auto hooked = siteBytes(host::archiveSites, std::size(host::archiveSites), 16);

    SiteMismatch refused;
    EXPECT_FALSE(installAfsHooks(&folders, &refused));
    EXPECT_EQ(refused.site, static_cast<host::Address>(HOST_READ_ISSUE_SITE));
    EXPECT_TRUE(refused.patchedByAnother()) << refused.describe();
    EXPECT_EQ(refused.found[0], 0xE8);
    EXPECT_EQ(siteBytes(host::archiveSites, std::size(host::archiveSites), 16), hooked);
    standin::resetHostImage();
}

TEST(SecondCopy, FindsTheExhibitionJumpInPlaceAndWritesNothing) {
    standin::resetHostImage();
    ExhibitionCategorySelector::load("no such exhibition file.xml");
    const std::vector<std::uint8_t> values = patchtest::bytesAt(HOST_EXHIBITION_VALUE_1, 2);
    ASSERT_EQ(patchtest::hex(values), "06 10");
    const auto hooked = siteBytes(host::exhibitionSites, std::size(host::exhibitionSites), 8);
    // The values back as the game has them: a second copy that wrote would write them again.
    const std::uint16_t original = standin::kOriginalExhibitionValueOdd;
    ASSERT_TRUE(standin::writeHostMemory(HOST_EXHIBITION_VALUE_1, &original, 2));

    SiteMismatch refused;
    EXPECT_FALSE(ExhibitionCategorySelector::load("no such exhibition file.xml", &refused));
    EXPECT_EQ(refused.site, static_cast<host::Address>(HOST_CAPTURE_SITE));
    EXPECT_TRUE(refused.patchedByAnother()) << refused.describe();
    EXPECT_EQ(siteBytes(host::exhibitionSites, std::size(host::exhibitionSites), 8), hooked);
    EXPECT_EQ(patchtest::hex(patchtest::bytesAt(HOST_EXHIBITION_VALUE_1, 2)), "03 10") << "no value written";
    standin::resetHostImage();
}

} // namespace
