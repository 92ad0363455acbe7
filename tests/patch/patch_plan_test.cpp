// Patch plans on the stand-in's host image: a plan is written whole or not at all. A write
// that fails part way (a page that refuses to become writable) leaves every place as the game
// had it; a place outside the program's image or holding another program's jump is refused
// before anything is written; the result becomes the module's log line.
#include "afs/afs_hooks.h"
#include "startup/kelmora_modules.h"
#include "host_image.h"
#include "patch/host.h"
#include "patch/patch_plan.h"
#include "patch_test_support.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace {

// A page of a read-only section view: the system refuses to make it writable.
class ReadOnlyView {
public:
    ReadOnlyView()
        : section_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, standin::kPageSize, nullptr)),
          view_(section_ ? MapViewOfFile(section_, FILE_MAP_READ, 0, 0, standin::kPageSize) : nullptr) {}
    ~ReadOnlyView() {
        if (view_) UnmapViewOfFile(view_);
        if (section_) CloseHandle(section_);
    }
    ReadOnlyView(const ReadOnlyView&) = delete;
    ReadOnlyView& operator=(const ReadOnlyView&) = delete;

    host::Address address() const { return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(view_)); }
    bool refusesWriting() const {
        DWORD previous = 0;
        return view_ && !VirtualProtect(view_, 4, PAGE_READWRITE, &previous);
    }

private:
    HANDLE section_;
    void* view_;
};

// Everything from the lowest address a test program can have to the highest: the image for
// plans whose places also lie in memory of the test's own.
const ImageExtent kWholeAddressSpace{0x10000, 0x7FFE0000};

struct PlacedBytes {
    host::Address address;
    std::vector<std::uint8_t> bytes;
    std::uint32_t protection;
};

std::vector<PlacedBytes> bytesOf(const std::vector<PatchPlace>& places) {
    std::vector<PlacedBytes> found;
    for (const PatchPlace& place : places)
        found.push_back({place.address, patchtest::bytesAt(place.address, place.length),
                         patchtest::writableAlike(patchtest::protectionAt(place.address))});
    return found;
}

std::vector<PatchPlace> placesOf(const PatchPlan& plan) { return std::vector<PatchPlace>(plan.begin(), plan.end()); }

struct FailingPlan {
    const char* name;
    const PatchPlan& (*plan)();
};

const FailingPlan failingPlans[] = {
    {"AFSPatch", archivePlan},
    {"ExhibitionCategorySelector", exhibitionPlan},
    {"StadiumSelector", stadiumPlan},
    {"MusicSelector", musicPlan},
};

TEST(PatchPlan, AWriteThatFailsHalfWayLeavesEveryPlaceAsItWas) {
    ReadOnlyView view;
    ASSERT_TRUE(view.refusesWriting()) << "the fixture needs a page the system keeps read-only";
    for (const FailingPlan& c : failingPlans) {
        SCOPED_TRACE(c.name);
        standin::resetHostImage();
        // The module's own places, then one the system refuses to write, then one more.
        std::vector<PatchPlace> places = placesOf(c.plan());
        places.push_back(fillPlace(view.address(), 8));
        places.push_back(value16Place(standin::scratchPageAboveSites() + 0x10, 0xBEEF));
        const std::vector<PlacedBytes> before = bytesOf(places);

        const PlanResult result = applyPatchPlan(PatchPlan{places.data(), places.size()}, kWholeAddressSpace);

        EXPECT_EQ(result.outcome, PlanResult::WriteFailed);
        EXPECT_EQ(result.place, view.address());
        EXPECT_NE(result.error, 0u);
        const std::vector<PlacedBytes> after = bytesOf(places);
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(patchtest::hex(after[i].bytes), patchtest::hex(before[i].bytes)) << std::hex << places[i].address;
            EXPECT_EQ(after[i].protection, before[i].protection) << std::hex << places[i].address;
        }
        const std::string line = refusalLine(*moduleNamed(c.name), result);
        EXPECT_NE(line.find("patches nothing: kelmora could not write at 0x"), std::string::npos) << line;
        EXPECT_NE(line.find("every place is as it was"), std::string::npos) << line;
    }
    standin::resetHostImage();
}

// The stand-in's site list is the plans' calls and jumps: the archive plan's in its order,
// then the exhibition plan's jumps and its list stretches, each by address.
TEST(PatchPlan, TheStandInsSitesAreThePlansCallsAndJumps) {
    std::vector<std::pair<host::Address, std::uint32_t>> planned;
    for (const PatchPlace& place : archivePlan()) planned.push_back({place.address, place.length});
    for (PlaceKind kind : {PlaceKind::Jump, PlaceKind::Call}) {
        std::vector<std::pair<host::Address, std::uint32_t>> exhibition;
        for (const PatchPlace& place : exhibitionPlan())
            if (place.kind == kind) exhibition.push_back({place.address, place.length});
        std::sort(exhibition.begin(), exhibition.end());
        planned.insert(planned.end(), exhibition.begin(), exhibition.end());
    }
    std::vector<std::pair<host::Address, std::uint32_t>> listed;
    for (const standin::HookSite& site : standin::hookSites()) listed.push_back({site.address, site.length});
    EXPECT_EQ(listed, planned);
}

TEST(PatchPlan, EveryModulesPlanIsWrittenWholeOnTheStandInsImage) {
    for (const KelmoraModule& module : kelmoraModules) {
        SCOPED_TRACE(module.name);
        standin::resetHostImage();
        const PlanResult result = applyPatchPlan(module.plan());
        EXPECT_TRUE(result.written()) << result.reason();
        for (const PatchPlace& place : module.plan()) {
            if (place.kind == PlaceKind::Value16) {
                EXPECT_EQ(patchtest::bytesAt(place.address, 2),
                          (std::vector<std::uint8_t>{static_cast<std::uint8_t>(place.value),
                                                     static_cast<std::uint8_t>(place.value >> 8)}));
            } else if (place.kind == PlaceKind::Fill) {
                EXPECT_EQ(patchtest::bytesAt(place.address, place.length), std::vector<std::uint8_t>(place.length, 0x90));
            } else if (place.kind == PlaceKind::Call || place.kind == PlaceKind::Jump) {
                EXPECT_EQ(patchtest::bytesAt(place.address, 1)[0], place.kind == PlaceKind::Call ? 0xE8 : 0xE9);
            }
        }
    }
    standin::resetHostImage();
}

TEST(PatchPlan, APlaceOutsideTheImageIsNotTheGameAndNothingIsWritten) {
    standin::resetHostImage();
    const std::vector<PatchPlace> places = placesOf(exhibitionPlan());
    const std::vector<PlacedBytes> before = bytesOf(places);
    // An image that ends below the list stretches, as a small program's does.
    const ImageExtent small{mainImageExtent().base, HOST_LEAGUE_LIST_SITE - mainImageExtent().base};
    const PlanResult result = applyPatchPlan(exhibitionPlan(), small);
    EXPECT_EQ(result.outcome, PlanResult::NotTheGame);
    EXPECT_NE(result.reason().find("this program is not the game"), std::string::npos) << result.reason();
    const std::vector<PlacedBytes> after = bytesOf(places);
    for (std::size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(patchtest::hex(after[i].bytes), patchtest::hex(before[i].bytes)) << std::hex << places[i].address;
    standin::resetHostImage();
}

// Another program's jump or call at a place whose code kelmora does not know in full.
TEST(PatchPlan, AJumpOrCallLeadingOutOfTheImageAtAPlaceNotKnownInFullRefusesTheModule) {
    const host::Address inside = HOST_CATEGORY_ROUTINE;  // the game's own code
    const auto rel = [](host::Address from, std::size_t length, host::Address to) {
        return static_cast<std::uint32_t>(to - (from + static_cast<host::Address>(length)));
    };
    struct Case {
        const char* name;
        host::Address place;
        std::vector<std::uint8_t> bytes;
        bool refused;
    };
    auto branch = [](std::uint8_t opcode, std::uint32_t operand) {
        return std::vector<std::uint8_t>{opcode, static_cast<std::uint8_t>(operand), static_cast<std::uint8_t>(operand >> 8),
                                         static_cast<std::uint8_t>(operand >> 16), static_cast<std::uint8_t>(operand >> 24)};
    };
    const host::Address outside = 0x7FF00000;
    const Case cases[] = {
        {"E9 at the league list", HOST_LEAGUE_LIST_SITE, {0xE9, 0x11, 0x22, 0x33, 0x44}, true},
        {"E9 at the nation list", HOST_NATION_LIST_SITE, {0xE9, 0x11, 0x22, 0x33, 0x44}, true},
        {"E9 at the mode site", HOST_MODE_SITE, {0xE9, 0x11, 0x22, 0x33, 0x44}, true},
        {"E9 at the fill", HOST_EXHIBITION_NOP_RANGE, {0xE9, 0x11, 0x22, 0x33, 0x44}, true},
        {"E8 out of the image", HOST_MODE_SITE, branch(0xE8, rel(HOST_MODE_SITE, 5, outside)), true},
        {"FF 25 through a slot outside", HOST_NATION_LIST_SITE, {0xFF, 0x25, 0x00, 0x00, 0xF0, 0x7F}, true},
        {"FF 15 through a slot outside", HOST_LEAGUE_LIST_SITE, {0xFF, 0x15, 0x00, 0x00, 0xF0, 0x7F}, true},
        {"E9 into the game's own code", HOST_MODE_SITE, branch(0xE9, rel(HOST_MODE_SITE, 5, inside)), false},
        {"E8 into the game's own code", HOST_EXHIBITION_NOP_RANGE,
         branch(0xE8, rel(HOST_EXHIBITION_NOP_RANGE, 5, inside)), false},
        {"EB within the game's code", HOST_MODE_SITE, {0xEB, 0x10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::resetHostImage();
        ASSERT_TRUE(standin::writeHostMemory(c.place, c.bytes.data(), c.bytes.size()));
        const std::vector<PatchPlace> places = placesOf(exhibitionPlan());
        const std::vector<PlacedBytes> before = bytesOf(places);
        const PlanResult result = applyPatchPlan(exhibitionPlan());
        if (!c.refused) {
            EXPECT_TRUE(result.written()) << result.reason();
            continue;
        }
        EXPECT_EQ(result.outcome, PlanResult::Refused);
        EXPECT_EQ(result.mismatch.site, c.place);
        EXPECT_TRUE(result.mismatch.patchedByAnother());
        EXPECT_EQ(formatBytes(result.mismatch.found, result.mismatch.length),
                  formatBytes(c.bytes.data(), c.bytes.size()));
        EXPECT_NE(result.reason().find("outside the game's image (another program has already patched this place)"),
                  std::string::npos)
            << result.reason();
        const std::vector<PlacedBytes> after = bytesOf(places);
        for (std::size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(patchtest::hex(after[i].bytes), patchtest::hex(before[i].bytes)) << std::hex << places[i].address;
    }
    standin::resetHostImage();
}

} // namespace
