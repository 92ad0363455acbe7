// The patch primitives on the stand-in's host image: the bytes they write, that the planted
// branches run and reach their targets, the protection they leave, and what they refuse.
#include "patch_test_support.h"

#include "host_image.h"
#include "patch/host.h"
#include "patch/host_patcher.h"
#include "site_runner.h"
#include "support/register_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

using patchtest::Branch;
using patchtest::bytesAt;
using patchtest::hex;
using patchtest::protectionAt;

namespace {

constexpr std::uint32_t kStubOffset = 0x100;
constexpr std::uint32_t kMarker = 0x5EA1ED00;

host::Address stubBelow() { return standin::scratchPageBelowSites() + kStubOffset; }
host::Address stubAbove() { return standin::scratchPageAboveSites() + kStubOffset; }

struct InstallCase {
    const char* name;
    bool call;              // installCall (site, target, end) or installJump (site, target, length)
    host::Address site;
    host::Address end;      // installCall: the end; installJump: site + length
    bool targetBelow;       // the stub lies below the site (negative displacement) or above it
    const char* bytes;      // expected, decoded once with capstone
};

// Displacements: E8 B9 CB 5D FF = call 0x570100 from HOST_TRACE_CALL_SITE; E9 00 00 00 00 = jmp
// HOST_TRACE_CALL_END.
const InstallCase kInstallCases[] = {
    {"CallWithTenBytesHasJumpOfZero", true, HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, true,
     "E8 B9 CB 5D FF E9 00 00 00 00"},
    {"CallFillsTheRestWithNops", true, HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, false,
     "E8 D0 39 42 01 E9 06 00 00 00 90 90 90 90 90 90"},
    {"FiveByteJumpHasNoNop", false, HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, true,
     "E9 E4 CD 5D FF"},
    {"SevenByteJumpHasTwoNops", false, HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, false,
     "E9 35 6E 43 01 90 90"},
    {"SixByteJumpHasOneNop", false, HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, true,
     "E9 42 37 F8 FF 90"},
};

class HostPatcherInstall : public ::testing::TestWithParam<InstallCase> {
protected:
    void SetUp() override { standin::resetHostImage(); }
    void TearDown() override { standin::resetHostImage(); }

    bool install(const InstallCase& c, host::Address target) {
        return c.call ? HostPatcher::installCall(c.site, target, c.end)
                      : HostPatcher::installJump(c.site, target, c.end - c.site);
    }
};

TEST_P(HostPatcherInstall, WritesTheBranchesAndKeepsEverythingAround) {
    const InstallCase& c = GetParam();
    const host::Address target = c.targetBelow ? stubBelow() : stubAbove();
    const std::uint32_t length = c.end - c.site;
    const std::uint32_t protection = protectionAt(c.site);
    ASSERT_EQ(protection, static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
    const auto before = bytesAt(c.site - 16, 16);
    const auto after = bytesAt(c.end, 16);

    ASSERT_TRUE(install(c, target));

    EXPECT_EQ(hex(bytesAt(c.site, length)), c.bytes);
    EXPECT_EQ(bytesAt(c.site - 16, 16), before);
    EXPECT_EQ(bytesAt(c.end, 16), after);
    EXPECT_EQ(protectionAt(c.site), protection);
    EXPECT_EQ(protectionAt(c.end - 1), protection);

    // The bytes decode to exactly the branch to the target, the jump to the end (calls),
    // and no-operations up to the end.
    std::vector<Branch> decoded;
    ASSERT_TRUE(patchtest::decodeBranches(c.site, length, decoded));
    ASSERT_GE(decoded.size(), c.call ? 2u : 1u);
    std::size_t next = 0;
    EXPECT_EQ(decoded[next].kind, c.call ? Branch::Call : Branch::Jump);
    EXPECT_EQ(decoded[next].target, target);
    ++next;
    if (c.call) {
        EXPECT_EQ(decoded[next].kind, Branch::Jump);
        EXPECT_EQ(decoded[next].address, c.site + 5);
        EXPECT_EQ(decoded[next].target, c.end);
        ++next;
    }
    EXPECT_EQ(decoded.size() - next, length - (c.call ? 10 : 5));
    for (; next < decoded.size(); ++next) EXPECT_EQ(decoded[next].kind, Branch::Nop);

    // The displacement's sign follows the target's side.
    std::int32_t displacement;
    std::memcpy(&displacement, reinterpret_cast<const void*>(c.site + 1), 4);
    if (c.targetBelow) {
        EXPECT_LT(displacement, 0);
    } else {
        EXPECT_GT(displacement, 0);
    }
}

TEST_P(HostPatcherInstall, PlantedBranchRunsIntoTheStubAndBack) {
    const InstallCase& c = GetParam();
    const host::Address target = c.targetBelow ? stubBelow() : stubAbove();
    // A jump-site stub jumps back to the end; a call-site stub returns onto the jump to it.
    patchtest::writeMarkerStub(target, kMarker, c.call ? 0 : c.end);
    ASSERT_TRUE(install(c, target));

    const standin::HostState entry =
        testregisters::distinctRegisters(standin::kCarryFlag | standin::kZeroFlag);
    standin::SiteRunner runner;
    ASSERT_TRUE(runner.run(c.site, c.end, entry)) << runner.error();

    standin::HostState expected = entry;
    expected.eax = kMarker;
    expected.esp = runner.entryStackPointer();
    expected.eflags = runner.exit().eflags;
    EXPECT_EQ(runner.exit(), expected);
    EXPECT_EQ(runner.exit().eflags & standin::kStatusFlags, entry.eflags);
    if (c.call) {
        EXPECT_EQ(runner.stack(-4), c.site + 5); // the return address the stub used
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, HostPatcherInstall, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

class HostPatcherValues : public ::testing::Test {
protected:
    void SetUp() override { standin::resetHostImage(); }
    void TearDown() override { standin::resetHostImage(); }
};

TEST_F(HostPatcherValues, Write16StoresLittleEndianInCode) {
    const host::Address at = HOST_EXHIBITION_VALUE_1;
    const auto around = bytesAt(at - 1, 5);
    ASSERT_TRUE(HostPatcher::write16(at, 0x1006));
    EXPECT_EQ(hex(bytesAt(at, 2)), "06 10");
    EXPECT_EQ(bytesAt(at - 1, 1), std::vector<std::uint8_t>(around.begin(), around.begin() + 1));
    EXPECT_EQ(bytesAt(at + 2, 2), std::vector<std::uint8_t>(around.begin() + 3, around.end()));
    EXPECT_EQ(protectionAt(at), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));

    // The value is the operand of "cmp eax, imm32", which still runs after the write.
    standin::HostState entry;
    entry.eax = 0x1006;
    standin::SiteRunner runner;
    ASSERT_TRUE(runner.run(at - 1, at + 4, entry)) << runner.error();
    EXPECT_EQ(runner.exit().eflags & standin::kStatusFlags, patchtest::subFlags(0x1006, 0x1006));
}

TEST_F(HostPatcherValues, Write32StoresLittleEndianInCode) {
    const host::Address at = HOST_STADIUM_VALUE;
    ASSERT_EQ(patchtest::read32(at), standin::kOriginalStadiumValue);
    ASSERT_TRUE(HostPatcher::write32(at, HOST_STADIUM_VALUE_SET));
    EXPECT_EQ(hex(bytesAt(at, 4)), "EB 06 00 00");
    EXPECT_EQ(protectionAt(at), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));

    // The value is the operand of "mov eax, imm32".
    standin::SiteRunner runner;
    ASSERT_TRUE(runner.run(at - 1, at + 4, standin::HostState{})) << runner.error();
    EXPECT_EQ(runner.exit().eax, static_cast<std::uint32_t>(HOST_STADIUM_VALUE_SET));
}

TEST_F(HostPatcherValues, Write32InDataKeepsItReadWrite) {
    const host::Address record = HOST_STADIUM_TABLE + 3 * HOST_STADIUM_RECORD_SIZE;
    const host::Address at = record + host::StadiumRecordLayout::audience;
    const auto before = bytesAt(record, HOST_STADIUM_RECORD_SIZE);
    ASSERT_EQ(patchtest::writableAlike(protectionAt(at)), static_cast<std::uint32_t>(PAGE_READWRITE));
    ASSERT_TRUE(HostPatcher::write32(at, 0x01020304));
    EXPECT_EQ(hex(bytesAt(at, 4)), "04 03 02 01");
    auto expected = before;
    expected[host::StadiumRecordLayout::audience + 0] = 4;
    expected[host::StadiumRecordLayout::audience + 1] = 3;
    expected[host::StadiumRecordLayout::audience + 2] = 2;
    expected[host::StadiumRecordLayout::audience + 3] = 1;
    EXPECT_EQ(bytesAt(record, HOST_STADIUM_RECORD_SIZE), expected);
    EXPECT_EQ(patchtest::writableAlike(protectionAt(at)), static_cast<std::uint32_t>(PAGE_READWRITE));
}

TEST_F(HostPatcherValues, FillNopsCoversExactlyTheRange) {
    const host::Address at = HOST_EXHIBITION_NOP_RANGE;
    const auto before = bytesAt(at - 8, 8);
    const auto after = bytesAt(at + HOST_EXHIBITION_NOP_LENGTH, 8);
    ASSERT_NE(bytesAt(at, 1)[0], 0x90);
    ASSERT_TRUE(HostPatcher::fillNops(at, HOST_EXHIBITION_NOP_LENGTH));
    EXPECT_EQ(bytesAt(at, HOST_EXHIBITION_NOP_LENGTH),
              std::vector<std::uint8_t>(HOST_EXHIBITION_NOP_LENGTH, 0x90));
    EXPECT_EQ(bytesAt(at - 8, 8), before);
    EXPECT_EQ(bytesAt(at + HOST_EXHIBITION_NOP_LENGTH, 8), after);
    EXPECT_EQ(protectionAt(at), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
}

// The encoders: the displacement is counted from `from`, the bytes go to `at`, and the
// arithmetic wraps at 32 bits.
TEST(HostPatcherEncode, DisplacementFromTheGivenAddressWithWrapAround) {
    struct Case {
        host::Address from, to;
        const char* jump;
        const char* call;
    } cases[] = {
        {0x00401000, 0x00401005, "E9 00 00 00 00", "E8 00 00 00 00"},
        {0x00401000, 0x00400FFB, "E9 F6 FF FF FF", "E8 F6 FF FF FF"},
        {0x00401000, 0x10000000, "E9 FB EF BF 0F", "E8 FB EF BF 0F"},
        {0xFFFFFFF0, 0x00000010, "E9 1B 00 00 00", "E8 1B 00 00 00"}, // across the top
        {0x00000010, 0xFFFFFFF0, "E9 DB FF FF FF", "E8 DB FF FF FF"},
    };
    for (const Case& c : cases) {
        std::uint8_t buffer[7] = {0xAA, 0, 0, 0, 0, 0, 0xBB};
        const host::Address at = static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(buffer + 1));
        HostPatcher::encodeJump(c.from, c.to, at);
        EXPECT_EQ(hex(std::vector<std::uint8_t>(buffer + 1, buffer + 6)), c.jump) << std::hex << c.from;
        HostPatcher::encodeCall(c.from, c.to, at);
        EXPECT_EQ(hex(std::vector<std::uint8_t>(buffer + 1, buffer + 6)), c.call) << std::hex << c.from;
        EXPECT_EQ(buffer[0], 0xAA);
        EXPECT_EQ(buffer[6], 0xBB);
    }
}

// Ranges that cannot be written: nothing is written and the result is false.
class HostPatcherRefuses : public ::testing::Test {
protected:
    void SetUp() override {
        // Two pages: the first committed and read-write, the second only reserved.
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * standin::kPageSize, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(base_, nullptr);
        ASSERT_NE(VirtualAlloc(base_, standin::kPageSize, MEM_COMMIT, PAGE_READWRITE), nullptr);
        std::memset(base_, 0x5A, standin::kPageSize);
        standin::resetHostImage();
    }
    void TearDown() override {
        VirtualFree(base_, 0, MEM_RELEASE);
        standin::resetHostImage();
    }
    host::Address reservedPage() const { return address(base_) + standin::kPageSize; }
    static host::Address address(const void* p) {
        return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(p));
    }
    bool committedPageUnchanged() const {
        for (std::uint32_t i = 0; i < standin::kPageSize; ++i)
            if (base_[i] != 0x5A) return false;
        return true;
    }
    std::uint8_t* base_ = nullptr;
};

TEST_F(HostPatcherRefuses, RangesThatAreNotMapped) {
    const host::Address target = stubAbove();
    // Wholly in the reserved page, and straddling the committed and the reserved page.
    for (const host::Address at : {reservedPage() + 0x40, reservedPage() - 3}) {
        EXPECT_FALSE(HostPatcher::installJump(at, target, 7)) << std::hex << at;
        EXPECT_FALSE(HostPatcher::installCall(at, target, at + 12)) << std::hex << at;
        EXPECT_FALSE(HostPatcher::fillNops(at, 8)) << std::hex << at;
        EXPECT_FALSE(HostPatcher::write32(at, 0x01020304)) << std::hex << at;
        EXPECT_TRUE(committedPageUnchanged());
        EXPECT_EQ(protectionAt(address(base_)), static_cast<std::uint32_t>(PAGE_READWRITE));
    }
    EXPECT_FALSE(HostPatcher::write16(reservedPage() - 1, 0x1006));
    EXPECT_TRUE(committedPageUnchanged());
}

TEST_F(HostPatcherRefuses, BranchesThatDoNotFitTheirRange) {
    // A 4-byte jump site or a 9-byte call site would take a write past the range's end.
    const auto site = bytesAt(HOST_REQUEST_SIZE_SITE, 16);
    EXPECT_FALSE(HostPatcher::installJump(HOST_REQUEST_SIZE_SITE, stubAbove(), 4));
    EXPECT_FALSE(HostPatcher::installCall(HOST_REQUEST_SIZE_SITE, stubAbove(), HOST_REQUEST_SIZE_SITE + 9));
    EXPECT_FALSE(HostPatcher::installCall(HOST_REQUEST_SIZE_SITE, stubAbove(), HOST_REQUEST_SIZE_SITE - 1));
    EXPECT_FALSE(HostPatcher::fillNops(HOST_REQUEST_SIZE_SITE, 0));
    EXPECT_EQ(bytesAt(HOST_REQUEST_SIZE_SITE, 16), site);
    EXPECT_FALSE(HostPatcher::fillNops(0xFFFFFFF0, 0x20)); // past the top of the address space
}

// A range over two pages of different protection gives each page its own protection back.
TEST(HostPatcherProtection, EachPageOfARangeGetsItsOwnProtectionBack) {
    auto* pages = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 2 * standin::kPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    const host::Address first = static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pages));
    const host::Address second = first + standin::kPageSize;
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(pages, standin::kPageSize, PAGE_EXECUTE_READ, &previous));

    EXPECT_TRUE(HostPatcher::write32(second - 2, 0xAABBCCDD));
    EXPECT_TRUE(HostPatcher::fillNops(second - 3, 6));
    EXPECT_TRUE(HostPatcher::installJump(second - 4, first, 8));
    EXPECT_EQ(hex(bytesAt(second - 4, 8)), "E9 FF EF FF FF 90 90 90");
    EXPECT_EQ(protectionAt(first), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
    EXPECT_EQ(protectionAt(second), static_cast<std::uint32_t>(PAGE_READWRITE));
    VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
