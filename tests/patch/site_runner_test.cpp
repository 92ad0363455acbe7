// The site runner itself: where the host's stack lies, values on it, faults, nested runs,
// and that it leaves the image as it found it.
#include "patch_test_support.h"

#include "host_image.h"
#include "patch/host.h"
#include "site_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using standin::HostState;
using standin::SiteRunner;

namespace {

// Registers, stack words and code addresses of the host are plain numbers, so a pointer of this
// process becomes one before it is put into a register or compared with ESP.
host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The image is refilled on both sides of a test, so one that writes code into it or stops at a
// failed assertion hands nothing on to the next.
class SiteRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { standin::resetHostImage(); }
    void TearDown() override { standin::resetHostImage(); }
};

// Recurses depth times before it starts the run, so the run is asked for from further down the
// stack. Depth 20 puts 20 more frames of at least 256 bytes, 5120 bytes together, between the test
// and the runner. Returns the host's ESP at entry.
host::Address entryEspFromDepth(int depth) {
    volatile char padding[256];
    padding[0] = 0;
    // Adding padding[0], which is 0, leaves the result alone but gives the frame something to do
    // after the inner call, so the call cannot become a jump that reuses the frame.
    if (depth > 0) return entryEspFromDepth(depth - 1) + padding[0];
    SiteRunner runner;
    HostState entry;
    entry.ebx = 1;
    EXPECT_TRUE(runner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, entry)) << runner.error();
    return runner.entryStackPointer();
}

TEST_F(SiteRunnerTest, HostStackLiesInThisThreadsStackBelowTheCallerAtOneAddress) {
    const host::Address shallow = entryEspFromDepth(0);
    const host::Address deep = entryEspFromDepth(20);
    EXPECT_EQ(shallow, deep);
    MEMORY_BASIC_INFORMATION stack{};
    // The buffer asks about itself: as a local it lies in this thread's stack, so AllocationBase
    // is the lowest address reserved for that stack.
    ASSERT_TRUE(VirtualQuery(&stack, &stack, sizeof stack));
    EXPECT_GT(shallow, addressOf(stack.AllocationBase));
    EXPECT_LT(shallow, addressOf(&stack));
    EXPECT_EQ(shallow % 16, 0u);
}

TEST_F(SiteRunnerTest, RunsOnTheStackOfTheThreadThatAsks) {
    host::Address mainEsp = entryEspFromDepth(0);
    host::Address threadEsp = 0, threadLocal = 0, threadBottom = 0;
    std::thread thread([&] {
        MEMORY_BASIC_INFORMATION stack{};
        VirtualQuery(&stack, &stack, sizeof stack);
        threadLocal = addressOf(&stack);
        threadBottom = addressOf(stack.AllocationBase);
        threadEsp = entryEspFromDepth(0);
    });
    // The thread writes to this test's locals by reference, so they may be read only after it has
    // ended.
    thread.join();
    EXPECT_NE(threadEsp, mainEsp);
    EXPECT_GT(threadEsp, threadBottom);
    EXPECT_LT(threadEsp, threadLocal);
}

TEST_F(SiteRunnerTest, StackValuesGoInAndComeBack) {
    // mov eax, [esp+8] / mov [esp+0x3FC], eax / push eax, then on to the continuation.
    const host::Address code = standin::scratchPageBelowSites() + 0x200;
    const std::uint8_t bytes[] = {0x8B, 0x44, 0x24, 0x08, 0x89, 0x84, 0x24, 0xFC, 0x03, 0x00, 0x00, 0x50, 0xCC,
                                  0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    ASSERT_TRUE(standin::writeHostMemory(code, bytes, sizeof bytes));
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(code), sizeof bytes, PAGE_EXECUTE_READ, &previous));

    SiteRunner runner;
    runner.setStack(8, 0xFEEDFACE);
    runner.setStack(0x24, 0x01020304);
    // The three instructions take 4 + 7 + 1 = 12 bytes, so the continuation is the first filler
    // byte after the push.
    ASSERT_TRUE(runner.run(code, code + 12, HostState{})) << runner.error();
    EXPECT_EQ(runner.exit().eax, 0xFEEDFACEu);
    EXPECT_EQ(runner.exit().esp, runner.entryStackPointer() - 4);
    EXPECT_EQ(runner.stack(8), 0xFEEDFACEu);
    EXPECT_EQ(runner.stack(0x24), 0x01020304u);
    EXPECT_EQ(runner.stack(0x3FC), 0xFEEDFACEu);
    // Offsets count from the entry ESP and not from where the run ended, so the pushed word is at
    // -4.
    EXPECT_EQ(runner.stack(-4), 0xFEEDFACEu);
    EXPECT_EQ(runner.stack(4), 0u); // every value not set is 0
}

TEST_F(SiteRunnerTest, ChosenStackPointer) {
    alignas(16) std::uint32_t stack[0x800] = {};
    // Word 0x400 is the middle of the array: 0x1000 bytes lie on each side, for pushes below and
    // slots above, and the array's 16-byte alignment is kept.
    const host::Address esp = addressOf(&stack[0x400]);
    std::uint32_t result = 0;
    SiteRunner runner;
    runner.useStackPointer(esp);
    runner.setStack(HOST_STORE_RESULT_STACK_SLOT, addressOf(&result));
    HostState entry;
    entry.edx = 77;
    ASSERT_TRUE(runner.run(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, entry)) << runner.error();
    EXPECT_EQ(runner.entryStackPointer(), esp);
    EXPECT_EQ(runner.exit().esp, esp);
    EXPECT_EQ(stack[0x400 + HOST_STORE_RESULT_STACK_SLOT / 4], addressOf(&result));
    EXPECT_EQ(result, 77u);
}

TEST_F(SiteRunnerTest, DirectionFlagGoesInAndComesOut) {
    HostState entry;
    entry.eflags = standin::kDirectionFlag | standin::kSignFlag;
    SiteRunner runner;
    ASSERT_TRUE(runner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, entry)) << runner.error();
    // EFLAGS also holds bits the test does not choose, such as the interrupt flag, so only the
    // status and direction flags are compared.
    EXPECT_EQ(runner.exit().eflags & (standin::kStatusFlags | standin::kDirectionFlag),
              standin::kDirectionFlag | standin::kSignFlag);
}

TEST_F(SiteRunnerTest, LeavesTheContinuationBytesAsTheyWere) {
    const auto before = patchtest::bytesAt(HOST_LOAD_AFS_CONTINUE, 8);
    SiteRunner runner;
    ASSERT_TRUE(runner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, HostState{})) << runner.error();
    // Whatever was planted here to end the run must be gone, and the page must be execute-read
    // again, or later byte comparisons would see the runner's traces.
    EXPECT_EQ(patchtest::bytesAt(HOST_LOAD_AFS_CONTINUE, 8), before);
    EXPECT_EQ(patchtest::protectionAt(HOST_LOAD_AFS_CONTINUE), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
}

TEST_F(SiteRunnerTest, AFaultEndsTheRunAndTheRunnerGoesOn) {
    SiteRunner runner;
    HostState entry;
    entry.esi = 0x12345678;
    // The filler after the load site traps before the continuation is reached.
    EXPECT_FALSE(runner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE + 8, entry));
    EXPECT_EQ(runner.fault().code, static_cast<std::uint32_t>(EXCEPTION_BREAKPOINT));
    // The reported address is that of the trapping instruction itself, not of the one after it.
    EXPECT_EQ(runner.fault().address, static_cast<host::Address>(HOST_LOAD_AFS_CONTINUE));
    EXPECT_EQ(runner.fault().state.esi, 0x12345678u);
    EXPECT_FALSE(runner.error().empty());
    EXPECT_EQ(patchtest::bytesAt(HOST_LOAD_AFS_CONTINUE + 8, 5), std::vector<std::uint8_t>(5, 0xCC));

    // An access violation: ESI points nowhere.
    entry.esi = 0x10;
    // The site reads ECX from [ESI + 0x17C], here 0x18C, which lies in the lowest 64 KB that
    // Windows keeps unmapped.
    EXPECT_FALSE(runner.run(HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE, entry));
    EXPECT_EQ(runner.fault().code, static_cast<std::uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(runner.fault().address, static_cast<host::Address>(HOST_SUBSTITUTE_SITE));

    // The load site stores ESI as a value and does not read through it, so 0x10 does no harm here.
    // The same runner must work again and drop the old fault.
    ASSERT_TRUE(runner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, entry)) << runner.error();
    EXPECT_EQ(runner.exit().esi, 0x10u);
    EXPECT_EQ(runner.fault().code, 0u);
}

TEST_F(SiteRunnerTest, AContinuationThatCannotBePlantedIsAnError) {
    SiteRunner runner;
    EXPECT_FALSE(runner.run(HOST_LOAD_AFS_SITE, 0x10, HostState{}));
    // A run can fail without a fault: the code stays 0 and only error() tells the reason.
    EXPECT_EQ(runner.fault().code, 0u);
    EXPECT_FALSE(runner.error().empty());
}

// A routine that host code calls and that runs host code itself.
std::uint32_t nestedStore = 0;
// The load site stores ESI in the archive object table at index EBX, so entry 2 must hold the
// record afterwards. A failed inner run returns 0, which the outer test sees in EAX. The outer
// run's stack is in use all the while, so the inner one must not write over it.
extern "C" std::uint32_t nestedRunRoutine(std::uint32_t record) {
    SiteRunner inner;
    HostState entry;
    entry.ebx = 2;
    entry.esi = record;
    if (!inner.run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, entry)) return 0;
    nestedStore = reinterpret_cast<std::uint32_t*>(HOST_ARCHIVE_OBJECT_TABLE)[2];
    return 0x1E57ED;
}

TEST_F(SiteRunnerTest, HostCodeMayStartANestedRun) {
    std::uint32_t object[0x10] = {};
    std::uint32_t record[4] = {};
    object[HOST_READ_OBJECT_REQUEST / 4] = addressOf(record);
    HostState entry;
    entry.esi = addressOf(object);
    entry.eax = addressOf(reinterpret_cast<const void*>(&nestedRunRoutine));
    // Differs from the inner run's EBX of 2, so a register leaking out of the nested run would
    // show at the exit.
    entry.ebx = 0xB0B0B0B0;
    SiteRunner runner;
    ASSERT_TRUE(runner.run(HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, entry)) << runner.error();
    EXPECT_EQ(runner.exit().eax, 0x1E57EDu);
    EXPECT_EQ(runner.exit().ebx, 0xB0B0B0B0u);
    EXPECT_EQ(runner.exit().esp, runner.entryStackPointer());
    EXPECT_EQ(nestedStore, addressOf(record));
}

} // namespace
