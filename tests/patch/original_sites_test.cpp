// The stand-in's original host code at every hook site, run with the site runner: each site
// has the effect of the instructions it holds, and leaves every other register and flag as
// it was. Every case runs with all status flags clear and with all of them set.
#include "patch_test_support.h"

#include "host_image.h"
#include "patch/host.h"
#include "site_runner.h"
#include "support/register_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

using standin::HostState;
using standin::kStatusFlags;

namespace {

// The result goes into 32-bit registers and stack slots, so a pointer handed to host code has to
// fit in 32 bits.
host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}

// A host object or record the test owns: 32-bit fields at byte offsets.
class HostObject {
public:
    // The 0xEE fill makes a field that no test set read as 0xEEEEEEEE, so a load from the wrong
    // offset or a store that is too wide shows up in a comparison.
    HostObject() { std::memset(bytes_, 0xEE, sizeof bytes_); }
    // There is no bounds check: offset + 4 must stay within the 0x400 bytes. The copy through
    // memcpy lets an offset have any alignment.
    void set(std::uint32_t offset, std::uint32_t value) { std::memcpy(bytes_ + offset, &value, 4); }
    std::uint32_t get(std::uint32_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, bytes_ + offset, 4);
        return value;
    }
    host::Address address() const { return addressOf(bytes_); }

private:
    alignas(16) std::uint8_t bytes_[0x400];
};

// The flags a run reports: the reserved bit and the interrupt flag are always set.
std::uint32_t reportedFlags(std::uint32_t statusFlags) { return 0x202 | statusFlags; }

// An address in int3 filler of the image, used as a return address that ends a run.
constexpr host::Address kReturnAddress = HOST_LOAD_AFS_CONTINUE;

class OriginalHostCode : public ::testing::TestWithParam<std::uint32_t> {
protected:
    // The counters are globals that outlive a fixture and the image is shared by the tests, so
    // both go back to a known state before each case.
    void SetUp() override {
        standin::resetHostImage();
        testReadRoutineArgument = testReadRoutineCalls = 0;
        testReleaseRoutineArgument = testReleaseRoutineCalls = 0;
    }
    void TearDown() override { standin::resetHostImage(); }

    HostState entry() const { return testregisters::distinctRegisters(GetParam()); }

    // Runs the code and gives the state a run with no effect would have at its end.
    HostState run(host::Address start, host::Address continuation, const HostState& state) {
        // EXPECT is used because ASSERT can't return from a function with a result. After a failed
        // run the test therefore goes on, and its later comparisons may fail too; the runner's
        // error is the message to read first.
        EXPECT_TRUE(runner_.run(start, continuation, state)) << runner_.error();
        HostState unchanged = state;
        // The entry stack pointer is read from the runner after the run. A site whose pushes and
        // pops balance must end with this same value.
        unchanged.esp = runner_.entryStackPointer();
        unchanged.eflags = reportedFlags(state.eflags);
        return unchanged;
    }

    // Holds the registers of the latest run, so a test that runs in a loop must compare before it
    // runs again.
    const HostState& exit() const { return runner_.exit(); }

    // Stack offsets count from the stack pointer at entry: 0 is the top slot, and negative offsets
    // are slots the code pushed. Slots a site reads must be set before run().
    standin::SiteRunner runner_;
};

// The object's request field points to the record, and EAX holds the routine to call. The cleared
// field starts as all ones so that the store of zero can be seen.
TEST_P(OriginalHostCode, ReadIssueCallsTheRoutineInEaxWithTheRequest) {
    HostObject object, record;
    object.set(HOST_READ_OBJECT_CLEARED, 0xFFFFFFFF);
    object.set(HOST_READ_OBJECT_REQUEST, record.address());
    HostState state = entry();
    state.esi = object.address();
    state.eax = addressOf(reinterpret_cast<const void*>(&testReadRoutine));

    HostState expected = run(HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, state);
    expected.ecx = record.address();
    expected.eax = kTestReadResult;
    // The flags are those of the last arithmetic instruction. At that point the argument is still
    // on the stack, so the sum starts from esp - 4 and ends at the entry value.
    expected.eflags = reportedFlags(patchtest::addFlags(expected.esp - 4, 4)); // add esp, 4
    EXPECT_EQ(exit(), expected);
    EXPECT_EQ(object.get(HOST_READ_OBJECT_CLEARED), 0u);
    EXPECT_EQ(testReadRoutineCalls, 1u);
    EXPECT_EQ(testReadRoutineArgument, record.address());
    // Popped slots keep their contents below the stack pointer, which lets the pushed argument and
    // return address be checked after the run.
    EXPECT_EQ(runner_.stack(-4), record.address());
    // "call eax" is two bytes long, so a return address of site + 6 places the call at site + 4.
    EXPECT_EQ(runner_.stack(-8), HOST_READ_ISSUE_SITE + 6u); // return address of "call eax"
}

TEST_P(OriginalHostCode, TraceCallCallsTheTraceRoutine) {
    HostState state = entry();
    state.ecx = 3;  // archive
    state.eax = 12; // entry

    HostState expected = run(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, state);
    expected.eax = standin::traceRoutineResult(3, 12);
    expected.ecx = standin::kTraceRoutineEcx;
    expected.edx = standin::kTraceRoutineEdx;
    // Both arguments are still pushed when the caller drops them, so the addition starts 8 below
    // the entry stack pointer.
    expected.eflags = reportedFlags(patchtest::addFlags(expected.esp - 8, 8)); // add esp, 8
    EXPECT_EQ(exit(), expected);
    const auto calls = standin::traceRoutineCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].archive, 3u);
    EXPECT_EQ(calls[0].entry, 12u);
    // The last argument is pushed first: the entry lands at -4 and the archive at -8, which is the
    // order the routine reads them in.
    EXPECT_EQ(runner_.stack(-4), 12u);
    EXPECT_EQ(runner_.stack(-8), 3u);
}

TEST_P(OriginalHostCode, TraceJumpLoadsTheEntryField) {
    HostObject object;
    object.set(HOST_TRACE_JUMP_ENTRY_FIELD, 0x0000ABCD);
    HostState state = entry();
    state.esi = object.address();
    // A plain load sets no flags, so EAX is the one difference from the entry state.
    HostState expected = run(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, state);
    expected.eax = 0x0000ABCD;
    EXPECT_EQ(exit(), expected);
}

TEST_P(OriginalHostCode, OpenEventCreatesAManualResetEventNotSignalled) {
    HostState state = entry();
    // The predicted state is dropped because the system call may change EAX, ECX, EDX and the
    // flags. Only the registers that a Windows call must preserve are compared, one by one.
    run(HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END, state);
    // A Windows call: EAX is its result; ECX, EDX and the flags are its own.
    EXPECT_EQ(exit().ebx, state.ebx);
    EXPECT_EQ(exit().ebp, state.ebp);
    EXPECT_EQ(exit().esi, state.esi);
    EXPECT_EQ(exit().edi, state.edi);
    EXPECT_EQ(exit().esp, runner_.entryStackPointer());
    const HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(exit().eax));
    ASSERT_NE(event, nullptr);
    // A timeout of zero polls without waiting, so WAIT_TIMEOUT here means that the event was
    // created unsignalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0); // manual reset: stays signalled
    CloseHandle(event);
}

TEST_P(OriginalHostCode, CloseEventReleasesTheEventAndStoresTheOwner) {
    HostObject object;
    HostState state = entry();
    // No real handle is needed: the routine in EBX is the test's own and just notes the value it
    // was given.
    state.eax = 0x00001234; // the event
    state.ebx = addressOf(reinterpret_cast<const void*>(&testReleaseRoutine));
    state.edi = object.address();

    // The flags are expected as at entry, and the stack balances because the called routine
    // removes its own argument.
    HostState expected = run(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, state);
    expected.eax = kTestReleaseResult;
    expected.ecx = object.address();
    EXPECT_EQ(exit(), expected);
    EXPECT_EQ(object.get(HOST_RELEASE_OWNER_FIELD), state.esi);
    EXPECT_EQ(testReleaseRoutineCalls, 1u);
    EXPECT_EQ(testReleaseRoutineArgument, 0x1234u);
}

TEST_P(OriginalHostCode, RequestSizeAddsThePadding) {
    // The sum is taken modulo 2^32, as the add instruction does. 0xFFFFFFFF wraps for any padding
    // above zero, and the other large sizes test the flags far from the ordinary case of 600.
    for (const std::uint32_t size : {600u, 0u, 0x7FFFF801u, 0xFFFFF801u, 0xFFFFFFFFu}) {
        HostState state = entry();
        state.eax = size;
        HostState expected = run(HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, state);
        expected.eax = size + HOST_REQUEST_SIZE_PADDING;
        expected.eflags = reportedFlags(patchtest::addFlags(size, HOST_REQUEST_SIZE_PADDING));
        EXPECT_EQ(exit(), expected) << size;
    }
}

TEST_P(OriginalHostCode, EntrySizeLoadsFromTheArchiveObjectsSizes) {
    HostObject archive;
    // Sizes are 4 bytes each and EDI is the index, so entry 5 is read at table + 20.
    archive.set(HOST_ENTRY_SIZE_TABLE + 4 * 5, 600);
    HostState state = entry();
    state.esi = archive.address();
    state.edi = 5;
    HostState expected = run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state);
    expected.ecx = 600;
    EXPECT_EQ(exit(), expected);
}

TEST_P(OriginalHostCode, StoreEntrySizeWritesEdxToTheResultOnTheStack) {
    std::uint32_t result = 0;
    HostState state = entry();
    state.edx = 900;
    // The slot holds a pointer to the result, not the result itself. The site loads that pointer
    // into EAX and stores EDX through it.
    runner_.setStack(HOST_STORE_RESULT_STACK_SLOT, addressOf(&result));
    HostState expected = run(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, state);
    expected.eax = addressOf(&result);
    EXPECT_EQ(exit(), expected);
    EXPECT_EQ(result, 900u);
    // The site only reads the slot; the pointer must still be there for the code that follows.
    EXPECT_EQ(runner_.stack(HOST_STORE_RESULT_STACK_SLOT), addressOf(&result));
}

TEST_P(OriginalHostCode, ReadLimitStoresEaxInBothPlaces) {
    HostObject request;
    std::uint32_t limit = 0;
    HostState state = entry();
    state.eax = 0x00012345;
    state.edx = request.address();
    state.edi = addressOf(&limit);
    HostState expected = run(HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE, state);
    EXPECT_EQ(exit(), expected);
    EXPECT_EQ(request.get(HOST_READ_LIMIT_FIELD), 0x00012345u);
    // The next field keeps its 0xEE fill, which shows that the store is no wider than 4 bytes.
    EXPECT_EQ(request.get(HOST_READ_LIMIT_FIELD + 4), 0xEEEEEEEEu);
    EXPECT_EQ(limit, 0x00012345u);
}

TEST_P(OriginalHostCode, LoadAfsFilesTheArchiveObject) {
    // The table is at a fixed address in the image. EBX is the slot number and ESI the object
    // filed there.
    auto* table = reinterpret_cast<std::uint32_t*>(HOST_ARCHIVE_OBJECT_TABLE);
    HostState state = entry();
    state.ebx = 5;
    state.esi = 0x12345678;
    HostState expected = run(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, state);
    EXPECT_EQ(exit(), expected);
    // Every slot is checked, so a store at the wrong index or scale is found. The zeros expected
    // elsewhere depend on the image reset in SetUp.
    for (int slot = 0; slot < HOST_ARCHIVE_OBJECT_COUNT; ++slot)
        EXPECT_EQ(table[slot], slot == 5 ? 0x12345678u : 0u) << slot;
}

TEST_P(OriginalHostCode, CaptureSiteSubtracts0x1004) {
    // Each value reaches different flags: 0x1004 gives zero, 0x1000 borrows and gives 0xFFFFFFFC,
    // 0x80001003 overflows to 0x7FFFFFFF, and 0x12345 gives a plain 0x11341.
    for (const std::uint32_t value : {0x1004u, 0x1000u, 0x80001003u, 0x00012345u}) {
        HostState state = entry();
        state.eax = value;
        HostState expected = run(HOST_CAPTURE_SITE, HOST_CAPTURE_CONTINUE, state);
        expected.eax = value - HOST_CAPTURE_SUBTRAHEND;
        expected.eflags = reportedFlags(patchtest::subFlags(value, HOST_CAPTURE_SUBTRAHEND));
        EXPECT_EQ(exit(), expected) << value;
    }
}

TEST_P(OriginalHostCode, ModeSiteSetsEbpAndSubtractsTwo) {
    // The same kinds of result as at the capture site: 2 gives zero, 1 borrows to 0xFFFFFFFF,
    // 0x80000001 overflows to 0x7FFFFFFF, and 0x1234 gives 0x1232.
    for (const std::uint32_t value : {2u, 1u, 0x80000001u, 0x1234u}) {
        HostState state = entry();
        state.eax = value;
        HostState expected = run(HOST_MODE_SITE, HOST_MODE_CONTINUE, state);
        expected.ebp = 1;
        expected.eax = value - 2;
        // Only the subtraction shows in the flags, so setting EBP must not leave a trace in them.
        expected.eflags = reportedFlags(patchtest::subFlags(value, 2));
        EXPECT_EQ(exit(), expected) << value;
    }
}

TEST_P(OriginalHostCode, SubstituteSiteLoadsEcx) {
    HostObject object;
    object.set(HOST_SUBSTITUTE_ECX_FIELD, 0x00C0FFEE);
    HostState state = entry();
    state.esi = object.address();
    HostState expected = run(HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE, state);
    expected.ecx = 0x00C0FFEE;
    EXPECT_EQ(exit(), expected);
}

// One run goes from the capture site through the mode site to the end of the substitute site, so
// each must hand on what the next one uses.
TEST_P(OriginalHostCode, ExhibitionSitesRunInOneGo) {
    HostObject object;
    object.set(HOST_SUBSTITUTE_ECX_FIELD, 0x00C0FFEE);
    HostState state = entry();
    state.eax = 0x1100;
    state.esi = object.address();
    HostState expected = run(HOST_CAPTURE_SITE, HOST_SUBSTITUTE_CONTINUE, state);
    // 0x1100 - 0x1004 is 0xFC, and the mode site takes off 2 more to leave 0xFA. The final flags
    // come from that second subtraction alone, since the load of ECX after it changes none.
    expected.eax = 0x1100 - 0x1004 - 2;
    expected.ebp = 1;
    expected.ecx = 0x00C0FFEE;
    expected.eflags = reportedFlags(patchtest::subFlags(0x1100 - 0x1004, 2));
    EXPECT_EQ(exit(), expected);
}

void expectCategoryCall(const standin::CategoryRoutineCall& call, std::uint32_t owner, std::uint32_t row,
                        std::uint32_t kind, const standin::HostCategory& category) {
    EXPECT_EQ(call.ecx, owner);
    EXPECT_EQ(call.row, row);
    EXPECT_EQ(call.kind, kind);
    EXPECT_EQ(call.fifth, 0u);
    // The address must not be null even when the text is empty, because the routine records an
    // empty text for a null pointer as well.
    EXPECT_NE(call.textAddress, 0u);
    EXPECT_EQ(call.text, category.text);
    EXPECT_EQ(call.icon, category.icon);
    EXPECT_EQ(call.teamCount, static_cast<std::int32_t>(category.teamIds.size()));
    EXPECT_EQ(call.teamIds, category.teamIds);
}

TEST_P(OriginalHostCode, NationListHandsEveryNationToTheCategoryRoutine) {
    HostState state = entry();
    state.ecx = 0x0BADC0DE;
    // EDI receives the owner from ECX. EAX, ECX and EDX must be back at their entry values,
    // although the category routine itself leaves its own values in all three.
    HostState expected = run(HOST_NATION_LIST_SITE, HOST_NATION_LIST_END, state);
    expected.edi = 0x0BADC0DE;
    EXPECT_EQ(exit(), expected);
    const auto calls = standin::categoryRoutineCalls();
    const auto& nations = standin::hostNationCategories();
    // Stops the test on a wrong count, so the loop below can't index past the end of the nations.
    ASSERT_EQ(calls.size(), nations.size());
    for (std::size_t i = 0; i < calls.size(); ++i) expectCategoryCall(calls[i], 0x0BADC0DE, i, 0, nations[i]);
}

TEST_P(OriginalHostCode, LeagueListNumbersItsRowsAfterTheNations) {
    HostState state = entry();
    state.ecx = 0x0BADC0DE;
    HostState expected = run(HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END, state);
    expected.edi = 0x0BADC0DE;
    EXPECT_EQ(exit(), expected);
    const auto calls = standin::categoryRoutineCalls();
    const auto& leagues = standin::hostLeagueCategories();
    ASSERT_EQ(calls.size(), leagues.size());
    // League rows continue where the nations stop: with 10 nations, the first league would be row
    // 10. Kind 1 tells leagues from nations, which have kind 0.
    for (std::size_t i = 0; i < calls.size(); ++i)
        expectCategoryCall(calls[i], 0x0BADC0DE, standin::hostNationCategories().size() + i, 1, leagues[i]);
}

// The host routines on their own, entered as their callers enter them.
TEST_P(OriginalHostCode, TraceRoutineIsCdecl) {
    HostState state = entry();
    // The stack is laid out as a call leaves it: return address on top, then the arguments from
    // offset 4. The run ends when the routine returns to that address.
    runner_.setStack(0, kReturnAddress);
    runner_.setStack(4, 7);  // archive
    runner_.setStack(8, 42); // entry
    HostState expected = run(HOST_TRACE_ROUTINE, kReturnAddress, state);
    expected.esp += 4; // the caller removes the arguments
    expected.eax = standin::traceRoutineResult(7, 42);
    expected.ecx = standin::kTraceRoutineEcx;
    expected.edx = standin::kTraceRoutineEdx;
    EXPECT_EQ(exit(), expected);
    const auto calls = standin::traceRoutineCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].archive, 7u);
    EXPECT_EQ(calls[0].entry, 42u);
}

TEST_P(OriginalHostCode, CategoryRoutineRecordsEverythingAndRemovesItsArguments) {
    const std::uint16_t teams[3] = {7, 8, 9};
    const char icon[] = "icon_x";
    const char text[] = "Text";
    struct Case {
        const char* text;
        std::string expectedText;
    } cases[] = {{nullptr, ""}, {text, "Text"}};
    // A null text must be recorded as an empty string; the second case checks that a real one is
    // copied.
    for (const Case& c : cases) {
        // SetUp runs once for both cases, so without this the second case would find two calls.
        standin::clearHostRoutineCalls();
        HostState state = entry();
        state.ecx = 0x0BADC0DE;
        // In stack order these are row, kind, team ids, team count, the fifth argument, text and
        // icon.
        const std::uint32_t arguments[7] = {5, 1, addressOf(teams), 3, 0, addressOf(c.text), addressOf(icon)};
        runner_.setStack(0, kReturnAddress);
        for (int i = 0; i < 7; ++i) runner_.setStack(4 + 4 * i, arguments[i]);
        HostState expected = run(HOST_CATEGORY_ROUTINE, kReturnAddress, state);
        // 4 bytes for the return address and 7 * 4 = 28 for the arguments make 32.
        expected.esp += 32; // the routine removes its seven arguments
        expected.eax = 1;
        expected.ecx = standin::kCategoryRoutineEcx;
        expected.edx = standin::kCategoryRoutineEdx;
        EXPECT_EQ(exit(), expected);
        const auto calls = standin::categoryRoutineCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ecx, 0x0BADC0DEu);
        EXPECT_EQ(calls[0].row, 5u);
        EXPECT_EQ(calls[0].kind, 1u);
        EXPECT_EQ(calls[0].teamIdsAddress, addressOf(teams));
        EXPECT_EQ(calls[0].teamCount, 3);
        EXPECT_EQ(calls[0].textAddress, addressOf(c.text));
        EXPECT_EQ(calls[0].text, c.expectedText);
        EXPECT_EQ(calls[0].iconAddress, addressOf(icon));
        EXPECT_EQ(calls[0].icon, "icon_x");
        EXPECT_EQ(calls[0].teamIds, std::vector<std::uint16_t>({7, 8, 9}));
    }
}

// Starting with the flags clear exposes one that is wrongly set, and starting with them set
// exposes one that is wrongly cleared. Either run alone would miss half of these.
INSTANTIATE_TEST_SUITE_P(Flags, OriginalHostCode, ::testing::Values(0u, kStatusFlags),
                         [](const auto& info) { return info.param ? "AllStatusFlags" : "NoStatusFlags"; });

} // namespace
