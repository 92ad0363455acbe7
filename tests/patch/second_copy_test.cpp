// The plug-in's own hooks found at the sites, as those of another program (or of a copy of
// the plug-in that took no marker) would be: a second set-up refuses, names the place as
// patched by another program, and hooks nothing again. A second copy loaded into one game
// stops before any set-up (tests/startup).
#include "afs/afs_hooks.h"
#include "host_image.h"
#include "patch/host.h"
#include "patch/host_code.h"
#include "patch/patch_plan.h"
#include "patch_test_support.h"
#include "selectors/exhibition_category_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes of every place of the plan.
std::vector<std::string> siteBytes(const PatchPlan& plan) {
    std::vector<std::string> bytes;
    for (const PatchPlace& place : plan) bytes.push_back(patchtest::hex(patchtest::bytesAt(place.address, place.length)));
    return bytes;
}

TEST(SecondCopy, FindsTheArchiveHooksInPlaceAndWritesNothing) {
    standin::resetHostImage();
    static const PatchFolderList folders;
    ASSERT_TRUE(installAfsHooks(&folders));
    const auto hooked = siteBytes(archivePlan());

    PlanResult result;
    EXPECT_FALSE(installAfsHooks(&folders, &result));
    const SiteMismatch& refused = result.mismatch;
    EXPECT_EQ(refused.site, static_cast<host::Address>(HOST_READ_ISSUE_SITE));
    EXPECT_TRUE(refused.patchedByAnother()) << refused.describe();
    EXPECT_EQ(refused.found[0], 0xE8);
    EXPECT_EQ(siteBytes(archivePlan()), hooked);
    standin::resetHostImage();
}

TEST(SecondCopy, FindsTheExhibitionJumpInPlaceAndWritesNothing) {
    standin::resetHostImage();
    ExhibitionCategorySelector::load("no such exhibition file.xml");
    const std::vector<std::uint8_t> values = patchtest::bytesAt(HOST_EXHIBITION_VALUE_1, 2);
    ASSERT_EQ(patchtest::hex(values), "06 10");
    const auto hooked = siteBytes(exhibitionPlan());
    // The values back as the game has them: a second copy that wrote would write them again.
    const std::uint16_t original = standin::kOriginalExhibitionValueOdd;
    ASSERT_TRUE(standin::writeHostMemory(HOST_EXHIBITION_VALUE_1, &original, 2));

    PlanResult result;
    EXPECT_FALSE(ExhibitionCategorySelector::load("no such exhibition file.xml", &result));
    const SiteMismatch& refused = result.mismatch;
    EXPECT_EQ(refused.site, static_cast<host::Address>(HOST_CAPTURE_SITE));
    EXPECT_TRUE(refused.patchedByAnother()) << refused.describe();
    EXPECT_EQ(patchtest::hex(patchtest::bytesAt(HOST_EXHIBITION_VALUE_1, 2)), "03 10") << "no value written";
    ASSERT_TRUE(standin::writeHostMemory(HOST_EXHIBITION_VALUE_1, values.data(), 2));
    EXPECT_EQ(siteBytes(exhibitionPlan()), hooked);
    standin::resetHostImage();
}

} // namespace
