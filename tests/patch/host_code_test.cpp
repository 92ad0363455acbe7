// The code the plug-in expects at its sites: the texts of patch/host.h against the
// instructions assembled again from host_code.nasm, against the stand-in game's own bytes,
// and the pattern match itself (open bytes, the other direction encoding, unreadable memory).
#include "host_image.h"
#include "patch/host.h"
#include "afs/afs_hooks.h"
#include "startup/kelmora_modules.h"
#include "patch/host_code.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "support/host_address_text.h"
#include "support/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes parseHex(const char* text) {
    Bytes bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// host_code.bin: records of site address, length and the assembled bytes.
std::map<host::Address, Bytes> assembledSites() {
    std::ifstream file(testpaths::buildDir() + "/host_code.bin", std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<host::Address, Bytes> sites;
    // Each record has an eight-byte head, so the loop goes on only while a whole head is left. A
    // file that is missing or empty gives an empty map, which the count check in the test below
    // reports.
    for (std::size_t at = 0; at + 8 <= data.size();) {
        std::uint32_t address = 0, length = 0;
        std::memcpy(&address, &data[at], 4);
        std::memcpy(&length, &data[at + 4], 4);
        at += 8;
        // A record whose length runs past the end of the data stops the reading; the records
        // before it are kept.
        if (at + length > data.size()) break;
        sites[address] = Bytes(data.begin() + at, data.begin() + at + length);
        at += length;
    }
    return sites;
}

// The covered length comes from the address constants and not from the code text, so the two can
// be checked against each other.
struct CoveredSite {
    host::SiteCode code;
    std::uint32_t covered;  // the bytes the site's hook replaces
};

// Every place of the modules' plans whose code is known in full.
std::vector<CoveredSite> coveredSites() {
    std::vector<CoveredSite> sites;
    for (const KelmoraModule& module : kelmoraModules)
        for (const PatchPlace& place : module.plan())
            if (place.knownInFull()) sites.push_back({{place.address, place.code}, place.length});
    return sites;
}

TEST(HostCodeTest, EveryCodeTextIsTheAssembledInstructionsOfItsSite) {
    const std::map<host::Address, Bytes> assembled = assembledSites();
    ASSERT_EQ(assembled.size(), coveredSites().size()) << "host_code.bin: " << testpaths::buildDir();
    for (const CoveredSite& site : coveredSites()) {
        SCOPED_TRACE(site.code.code);
        const CodePattern pattern(site.code.code);
        ASSERT_TRUE(pattern.valid());
        EXPECT_EQ(pattern.length(), site.covered) << "the whole covered stretch";
        const auto found = assembled.find(site.code.site);
        ASSERT_NE(found, assembled.end()) << std::hex << site.code.site;
        const Bytes& bytes = found->second;
        ASSERT_EQ(bytes.size(), pattern.length());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!pattern.isOpen(i)) {
                EXPECT_EQ(pattern.byte(i), bytes[i]) << "byte " << i;
            }
        }
        EXPECT_TRUE(pattern.matches(bytes.data()));
    }
}

TEST(HostCodeTest, TheStandInGamesOwnBytesMatchEveryModule) {
    standin::resetHostImage();
    for (const KelmoraModule& module : kelmoraModules) {
        PlanResult result;
        EXPECT_TRUE(planMatches(module.plan(), mainImageExtent(), &result)) << module.name << ": " << result.reason();
    }
}

struct MatchCase {
    const char* name;
    const char* pattern;
    const char* bytes;
    bool matches;
};

const MatchCase matchCases[] = {
    {"exact bytes", "8B 86 AC 00 00 00", "8B 86 AC 00 00 00", true},
    {"one byte off at the end", "8B 86 AC 00 00 00", "8B 86 AC 00 00 01", false},
    {"one byte off at the start", "2D 04 10 00 00", "2C 04 10 00 00", false},
    {"open bytes take anything", "FF 15 ?? ?? ?? ??", "FF 15 12 34 56 78", true},
    {"open bytes take zeros too", "FF 15 ?? ?? ?? ??", "FF 15 00 00 00 00", true},
    {"a fixed byte beside open ones still counts", "FF 15 ?? ?? ?? ??", "FF 25 12 34 56 78", false},
    {"register move as written", "50 {89 F9}", "50 89 F9", true},
    {"register move in the other direction", "50 {89 F9}", "50 8B CF", true},
    {"the other direction written first", "{8B CF} 90", "89 F9 90", true},
    {"other registers are no twin", "50 {89 F9}", "50 8B F9", false},
    {"the twin of another move is not accepted", "50 {89 F9}", "50 8B C7", false},
    {"register fields alone swapped are not the twin", "50 {89 F9}", "50 89 CF", false},
    {"bytes before the move still count", "50 {89 F9}", "51 8B CF", false},
};

TEST(CodePatternTest, MatchesAsTheTableSays) {
    for (const MatchCase& c : matchCases) {
        SCOPED_TRACE(c.name);
        const CodePattern pattern(c.pattern);
        ASSERT_TRUE(pattern.valid());
        const Bytes bytes = parseHex(c.bytes);
        // matches() receives a bare pointer without a length, so the buffer must hold as many
        // bytes as the pattern before it is called.
        ASSERT_EQ(bytes.size(), pattern.length());
        EXPECT_EQ(pattern.matches(bytes.data()), c.matches);
    }
}

// Each text breaks one rule of the notation: bytes are two hex digits separated by blanks, and
// braces are closed, not nested, and hold exactly one two-byte register move. "{89 39}" fails
// because 39 encodes a memory operand, and "8B -4" because a sign is no digit, though general
// number parsers accept one.
TEST(CodePatternTest, MalformedTextsAreNotPatterns) {
    for (const char* text : {"", "8", "8G", "8B4E", "{89 F9", "89 F9}", "{89}", "{89 F9 90}", "{?? F9}",
                             "{89 39}", "{{89 F9}}", "8B -4"}) {
        SCOPED_TRACE(text);
        const CodePattern pattern(text);
        EXPECT_FALSE(pattern.valid());
        // An invalid pattern must match nothing, not even when it has no bytes to compare. The
        // buffer has the greatest pattern length.
        const std::uint8_t zeros[CodePattern::kMaxLength] = {};
        EXPECT_FALSE(pattern.matches(zeros));
    }
    std::string tooLong;
    // The loop includes kMaxLength itself, which gives one byte more than a pattern may have.
    for (std::size_t i = 0; i <= CodePattern::kMaxLength; ++i) tooLong += "90 ";
    EXPECT_FALSE(CodePattern(tooLong.c_str()).valid());
}

TEST(CodePatternTest, ExpectedTextShowsOpenBytesAndDropsTheMarks) {
    EXPECT_EQ(CodePattern(HOST_OPEN_EVENT_CODE).expectedText(), "6A 00 6A 00 6A 01 6A 00 FF 15 ?? ?? ?? ??");
    EXPECT_EQ(CodePattern(HOST_CLOSE_EVENT_CODE).expectedText(), "50 FF D3 89 B7 7C 02 00 00 89 F9");
}

struct DescribeCase {
    const char* name;
    const char* expected;
    const char* found;
    bool patchedByAnother;
};

// A site counts as patched by another program when it begins with E9 or E8 (relative jump or call)
// or with FF 25 or FF 15 (jump or call through a memory address). FF D0 is call eax, so FF alone
// does not decide it, and a differing operand byte is no patch either.
const DescribeCase describeCases[] = {
    {"a jump over a site", HOST_ENTRY_SIZE_CODE, "E9 10 20 30 40 90 90", true},
    {"a call over a site", HOST_READ_ISSUE_CODE, "E8 10 20 30 40 E9 00 00 00 00 90 90 90 90 90 90", true},
    {"an indirect jump", HOST_LOAD_AFS_CODE, "FF 25 00 10 40 00 90", true},
    {"an indirect call", HOST_CAPTURE_CODE, "FF 15 00 10 40", true},
    {"another byte", HOST_LOAD_AFS_CODE, "89 34 9D 60 18 A2 02", false},
    {"FF with another operand", HOST_LOAD_AFS_CODE, "FF D0 9D 60 18 A2 01", false},
};

TEST(SiteMismatchTest, NamesTheSiteBothByteStringsAndAnotherProgramsPatch) {
    for (const DescribeCase& c : describeCases) {
        SCOPED_TRACE(c.name);
        SiteMismatch mismatch;
        mismatch.site = HOST_LOAD_AFS_SITE;
        mismatch.expected = c.expected;
        const Bytes found = parseHex(c.found);
        mismatch.length = found.size();
        std::memcpy(mismatch.found, found.data(), found.size());
        EXPECT_EQ(mismatch.patchedByAnother(), c.patchedByAnother);
        const std::string text = mismatch.describe();
        EXPECT_NE(text.find("at " + hostAddressText(HOST_LOAD_AFS_SITE) + " is " + c.found), std::string::npos) << text;
        EXPECT_NE(text.find("kelmora expects " + CodePattern(c.expected).expectedText()), std::string::npos)
            << text;
        EXPECT_EQ(text.find("another program has already patched") != std::string::npos, c.patchedByAnother)
            << text;
    }
}

// Two pages: the first committed and readable, the second as each case leaves it.
class ReadableRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both pages are reserved in one call, so the second directly follows the first and no
        // other allocation can land there and make it readable.
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * standin::kPageSize, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(base_, nullptr);
        ASSERT_NE(VirtualAlloc(base_, standin::kPageSize, MEM_COMMIT, PAGE_READWRITE), nullptr);
    }
    // MEM_RELEASE needs the base address of the reservation and a size of 0; it gives back both
    // pages, whatever state the second is in.
    void TearDown() override { VirtualFree(base_, 0, MEM_RELEASE); }

    host::Address at(std::size_t offset) const {
        return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(base_ + offset));
    }
    // The site's code placed to end exactly at the end of the first page, and a site that
    // starts there.
    void placeAtPageEnd(const char* code, host::SiteCode* site) {
        // The text is parsed by parseHex, so it may contain neither open bytes nor braces. Six
        // bytes, for example, go to offset kPageSize - 6.
        const Bytes bytes = parseHex(code);
        std::memcpy(base_ + standin::kPageSize - bytes.size(), bytes.data(), bytes.size());
        *site = host::SiteCode{at(standin::kPageSize - bytes.size()), code};
    }

    std::uint8_t* base_ = nullptr;
};

// The second page is only reserved here, so a check that asked for one byte too many would fail.
TEST_F(ReadableRangeTest, ASiteEndingAtTheLastReadableByteMatches) {
    host::SiteCode site{};
    placeAtPageEnd("8B 8E 7C 01 00 00", &site);
    SiteMismatch mismatch;
    EXPECT_TRUE(hostCodeMatches(&site, 1, &mismatch)) << mismatch.describe();
    EXPECT_TRUE(isReadableHostRange(site.site, 6));
}

struct SecondPage {
    const char* name;
    DWORD commitProtection;  // 0: reserved only
};

// The guard page is the subtle case: its protection includes read-write, yet the first access
// raises an exception.
TEST_F(ReadableRangeTest, ASiteReachingIntoMemoryThatCannotBeReadDiffersWithoutAFault) {
    const SecondPage cases[] = {
        {"reserved, not committed", 0},
        {"no access", PAGE_NOACCESS},
        {"guard page", PAGE_READWRITE | PAGE_GUARD},
    };
    for (const SecondPage& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.commitProtection) {
            ASSERT_NE(VirtualAlloc(base_ + standin::kPageSize, standin::kPageSize, MEM_COMMIT, c.commitProtection),
                      nullptr);
        }
        host::SiteCode site{};
        placeAtPageEnd("8B 8E 7C 01 00 00", &site);
        // Five of the six bytes now lie in the first page and the sixth in the second. The shifted
        // bytes would differ anyway, so it is mismatch.readable that shows why the site was
        // refused.
        site.site += 1;  // one byte into the second page
        SiteMismatch mismatch;
        EXPECT_FALSE(hostCodeMatches(&site, 1, &mismatch));
        EXPECT_FALSE(mismatch.readable);
        EXPECT_EQ(mismatch.site, site.site);
        EXPECT_NE(mismatch.describe().find("cannot be read"), std::string::npos) << mismatch.describe();
        EXPECT_FALSE(isReadableHostRange(site.site, 6));
        EXPECT_TRUE(isReadableHostRange(site.site, 5));
        // Puts the second page back to reserved, so that the next case commits it afresh with its
        // own protection.
        VirtualFree(base_ + standin::kPageSize, standin::kPageSize, MEM_DECOMMIT);
    }
}

TEST(ReadableHostRangeTest, RangesThatWrapOrLieInNoMemoryAreNotReadable) {
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so the end would lie below the start.
    EXPECT_FALSE(isReadableHostRange(0xFFFFFFF0u, 0x20));
    EXPECT_FALSE(isReadableHostRange(0, 4));
    // An empty range reads nothing, so it counts as readable even at address 0.
    EXPECT_TRUE(isReadableHostRange(0, 0));
}

TEST(HostCodeTest, TheFirstDifferingSiteOfAModuleIsReported) {
    standin::resetHostImage();
    const std::uint8_t changed = 0x02;
    ASSERT_TRUE(standin::writeHostMemory(HOST_ENTRY_SIZE_SITE + 6, &changed, 1));
    ASSERT_TRUE(standin::writeHostMemory(HOST_LOAD_AFS_SITE + 6, &changed, 1));
    PlanResult result;
    EXPECT_FALSE(planMatches(archivePlan(), mainImageExtent(), &result));
    EXPECT_EQ(result.outcome, PlanResult::Refused);
    EXPECT_EQ(result.mismatch.site, static_cast<host::Address>(HOST_ENTRY_SIZE_SITE)) << "in the order of the table";
    EXPECT_EQ(formatBytes(result.mismatch.found, result.mismatch.length), "8B 8C BE 1C 01 00 02");
    EXPECT_TRUE(planMatches(exhibitionPlan(), mainImageExtent(), &result)) << "the other module is not concerned";
    standin::resetHostImage();
}

} // namespace
