// The five exhibition stubs in this test process's own copy of the host image: each site is
// run unpatched and patched from the same registers, flags and stack, and the host's view at
// the continuation is compared.
#include "host_image.h"
#include "site_runner.h"
#include "support/register_state.h"

#include "patch/host.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/exhibition_state.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using standin::HostState;
using standin::SiteRunner;

// A data file of this test process, removed again at the end.
class DataFile {
public:
    // The process id and a running number keep names apart between test processes running side by
    // side and between files of one process.
    explicit DataFile(const std::string& text) {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        static int serial = 0;
        path_ = std::string(folder) + "kelmora-exhibition-" +
                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + ".xml";
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement and can be opened by the loader at once.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~DataFile() { std::remove(path_.c_str()); }
    // The pointer belongs to this object and must not be used after it is gone.
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Gives rows 0 to 2 for nations and 3 and 4 for leagues. Row 1 has no text, row 2 neither icon nor
// teams, so the missing values are covered too. The row numbers and counts in kListSites and the
// checks on state.rows depend on this text; change them together.
const char* const kCategories =
    "<KELMORA><ExhibitionCategorySelector>"
    "<NationCategory>"
    "<category text=\"n0\" icon=\"i0\"><team>11</team><team>12</team></category>"
    "<category icon=\"i1\"><team>13</team></category>"
    "<category text=\"n2\"></category>"
    "</NationCategory>"
    "<LeagueCategory>"
    "<category text=\"l3\" icon=\"i3\"><team>31</team></category>"
    "<category text=\"l4\" icon=\"i4\"><team>41</team><team>42</team><team>43</team></category>"
    "</LeagueCategory>"
    "</ExhibitionCategorySelector></KELMORA>";

// Registers with a different value in each, and the flags to enter with; ECX is the lists'
// owner object that the stubs hand to the game's routine.
HostState entryState(std::uint32_t flags) {
    HostState state = testregisters::distinctRegisters(flags);
    state.ecx = 0x00C0FFEE;
    return state;
}

// Between them the sets enter each flag named here once set and once clear, so a stub that forces
// a flag either way is caught.
const std::uint32_t kFlagSets[] = {
    0,
    standin::kStatusFlags,
    standin::kCarryFlag | standin::kZeroFlag | standin::kDirectionFlag,
    standin::kSignFlag | standin::kOverflowFlag | standin::kParityFlag,
};

std::uint32_t statusAndDirection(std::uint32_t flags) {
    return flags & (standin::kStatusFlags | standin::kDirectionFlag);
}

// What a run left: the registers and the stack words at and above the entry ESP.
struct RunResult {
    // After a run that failed, the registers are left at their defaults, entryEsp is 0 and both
    // vectors are empty.
    HostState exit;
    host::Address entryEsp = 0;
    // Element k is the word at entry ESP + 4k.
    std::vector<std::uint32_t> above;
    // Runs upward from the lowest address, so the last element is the word just under the entry
    // ESP, where a push would land.
    std::vector<std::uint32_t> below;
};

// Runs the site once and copies out what it left, because the next run on the same runner replaces
// it. A run that misses its continuation is reported here with its fault, and the caller still
// gets a result to go on with.
RunResult runSite(SiteRunner& runner, host::Address start, host::Address continuation,
                  const HostState& entry) {
    RunResult result;
    if (!runner.run(start, continuation, entry)) {
        ADD_FAILURE() << "the run did not reach its continuation: " << runner.error()
                      << " fault " << std::hex << runner.fault().code << " at "
                      << runner.fault().address;
        return result;
    }
    result.exit = runner.exit();
    result.entryEsp = runner.entryStackPointer();
    for (int offset = 0; offset < SiteRunner::kStackAbove; offset += 4)
        result.above.push_back(runner.stack(offset));
    for (int offset = -SiteRunner::kStackBelow; offset < 0; offset += 4)
        result.below.push_back(runner.stack(offset));
    return result;
}

// The entry state with EDI = the host's ECX and ESP back at its entry value; the flags
// are the entry's status and direction flags with the run's other bits (reserved, IF).
HostState keptButEdi(const HostState& entry, const RunResult& run) {
    HostState expected = entry;
    expected.edi = entry.ecx;
    expected.esp = run.entryEsp;
    // Bits outside the status and direction flags are taken from the run itself, so they compare
    // equal and whole HostState values can be compared.
    expected.eflags = statusAndDirection(entry.eflags) |
                      (run.exit.eflags & ~(standin::kStatusFlags | standin::kDirectionFlag));
    return expected;
}

// Each word gets its own value, such as 0x57AC0008 at ESP + 8, so a word that was overwritten or
// moved by one slot is noticed.
void fillStack(SiteRunner& runner) {
    for (int offset = 0; offset < SiteRunner::kStackAbove; offset += 4)
        runner.setStack(offset, 0x57AC0000u + offset);
}

// One runner serves the unpatched and the patched run of a test, so both start from the same stack
// values. Resetting the image takes the planted stubs out again.
class ExhibitionStubs : public ::testing::Test {
protected:
    void SetUp() override {
        standin::resetHostImage();
        fillStack(runner_);
    }
    void TearDown() override { standin::resetHostImage(); }

    // Plants every stub (and reads the data file, if any).
    void plant(const char* data = kCategories) {
        // The file is deleted when plant returns, so load has to take what it needs into the state
        // before that.
        DataFile file(data);
        ExhibitionCategorySelector::load(file.path());
    }

    SiteRunner runner_;
};

// --- list stubs ------------------------------------------------------------------------

struct ListSite {
    // The kind is the number handed to the category routine for each row of the list. The last two
    // fields say which part of the shared row table belongs to the list.
    const char* name;
    host::Address site, end;
    std::uint32_t kind;
    std::uint32_t firstRow, rowCount;  // with kCategories
};
const ListSite kListSites[] = {
    {"nation list", HOST_NATION_LIST_SITE, HOST_NATION_LIST_END, 0, 0, 3},
    {"league list", HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END, 1, 3, 2},
};

} // namespace

TEST_F(ExhibitionStubs, ListStubsKeepEveryRegisterButEdiWhichHoldsTheHostsEcx) {
    for (const ListSite& list : kListSites) {
        for (std::uint32_t flags : kFlagSets) {
            SCOPED_TRACE(std::string(list.name) + " flags " + std::to_string(flags));
            // The round before left its stubs planted. The image must be refilled first, or the
            // run meant as the game's own code would go through the stub.
            standin::resetHostImage();
            const HostState entry = entryState(flags);
            const RunResult unpatched = runSite(runner_, list.site, list.end, entry);
            plant();
            // The unpatched run may have called the category routine as well, so its calls are
            // dropped before the stub's are counted.
            standin::clearHostRoutineCalls();
            const RunResult patched = runSite(runner_, list.site, list.end, entry);

            // Two comparisons of one result: against the rule that EDI alone changes, and against
            // what the game's own code really leaves. Words below ESP are not compared, since the
            // stub's calls use them.
            EXPECT_EQ(patched.exit, keptButEdi(entry, patched));
            EXPECT_EQ(patched.exit, unpatched.exit) << "the game's own list code";
            EXPECT_EQ(patched.above, unpatched.above) << "the stack at and above ESP";
            EXPECT_EQ(patched.entryEsp, unpatched.entryEsp);
            EXPECT_EQ(standin::categoryRoutineCalls().size(), list.rowCount);
        }
    }
}

// Checks each call the stub makes against the row it stands for. The league list starts at row 3,
// so its first call must carry row 3 and kind 1, not row 0.
TEST_F(ExhibitionStubs, ListStubsHandEveryRowWithTheHostsEcxAndTheSevenArguments) {
    plant();
    const ExhibitionCategoryState& state = exhibitionCategoryState;
    ASSERT_EQ(state.nationCount, 3);
    ASSERT_EQ(state.leagueCount, 2);
    for (const ListSite& list : kListSites) {
        SCOPED_TRACE(list.name);
        for (int pass = 0; pass < 2; ++pass) {  // every pass hands the whole list again
            // Without this the second pass would find the calls of both passes and the count would
            // not match.
            standin::clearHostRoutineCalls();
            runSite(runner_, list.site, list.end, entryState(standin::kStatusFlags));
            const std::vector<standin::CategoryRoutineCall> calls = standin::categoryRoutineCalls();
            ASSERT_EQ(calls.size(), list.rowCount);
            for (std::uint32_t k = 0; k < list.rowCount; ++k) {
                const standin::CategoryRoutineCall& call = calls[k];
                const std::uint32_t row = list.firstRow + k;
                const ExhibitionCategoryRow& expected = state.rows[row];
                // Checked for each call, because a called routine is free to change ECX, so the
                // stub has to load it anew for the next row.
                EXPECT_EQ(call.ecx, 0x00C0FFEEu) << "row " << row;
                EXPECT_EQ(call.row, row);
                EXPECT_EQ(call.kind, list.kind);
                // Addresses are compared, not contents: the routine must get pointers into the
                // state's own rows, which therefore have to stay in place while the game uses
                // them.
                EXPECT_EQ(call.teamIdsAddress, reinterpret_cast<std::uintptr_t>(expected.teamIds));
                EXPECT_EQ(call.teamCount, expected.teamCount);
                EXPECT_EQ(call.fifth, 0u);
                EXPECT_EQ(call.textAddress, reinterpret_cast<std::uintptr_t>(expected.text));
                EXPECT_EQ(call.iconAddress, reinterpret_cast<std::uintptr_t>(expected.icon));
            }
            // The cursor ends one past the list's last row: 3 after the nation list and 5 after
            // the league list. A second pass ends at the same number, so it starts again from the
            // first row.
            EXPECT_EQ(state.cursor, static_cast<std::int32_t>(list.firstRow + list.rowCount));
        }
    }
    const std::vector<std::uint16_t> firstTeams(state.rows[0].teamIds, state.rows[0].teamIds + 2);
    EXPECT_EQ(firstTeams, (std::vector<std::uint16_t>{11, 12}));
    // A missing text is a null pointer, but a missing icon is an empty string; the two are handed
    // on differently.
    EXPECT_EQ(state.rows[1].text, nullptr);
    EXPECT_STREQ(state.rows[2].icon, "");
    EXPECT_EQ(state.rows[2].teamCount, 0);
    // The part of each team block behind the last team must be zero in the 3 + 2 rows loaded.
    // ASSERT ends the test at the first wrong number instead of reporting hundreds.
    for (const ExhibitionCategoryRow* row = state.rows; row != state.rows + 5; ++row)
        for (int k = row->teamCount; k < EXHIBITION_TEAM_BLOCK_IDS; ++k)
            ASSERT_EQ(row->teamIds[k], 0) << "row " << (row - state.rows) << " id " << k;
}

TEST_F(ExhibitionStubs, WithoutDataTheListStubsCallNothingAndKeepTheRegisters) {
    // The file has no selector element, so nothing is loaded, yet the stubs are planted. They must
    // still copy ECX to EDI, as the code after the list sites finds it with the game's own code.
    plant("<KELMORA><Other/></KELMORA>");
    for (const ListSite& list : kListSites) {
        SCOPED_TRACE(list.name);
        standin::clearHostRoutineCalls();
        const HostState entry = entryState(standin::kZeroFlag | standin::kDirectionFlag);
        const RunResult patched = runSite(runner_, list.site, list.end, entry);
        EXPECT_EQ(patched.exit, keptButEdi(entry, patched));
        EXPECT_TRUE(standin::categoryRoutineCalls().empty());
    }
}

// --- jump stubs ------------------------------------------------------------------------

TEST_F(ExhibitionStubs, CaptureAndModeStubsLeaveTheFlagsOfTheirSubtraction) {
    const struct { const char* name; host::Address site, continuation; } sites[] = {
        {"the capture site", HOST_CAPTURE_SITE, HOST_CAPTURE_CONTINUE},
        {"the mode site", HOST_MODE_SITE, HOST_MODE_CONTINUE},
    };
    // EAX values around both subtrahends: zero, carry, sign, overflow and parity results.
    const std::uint32_t eaxValues[] = {0x1004, 0x1003, 0, 2, 1, 0x80001003, 0x80000001,
                                       0x7FFFFFFF, 0x12345678, 0xFFFFFFFF};
    for (const auto& site : sites) {
        for (std::uint32_t eax : eaxValues) {
            for (std::uint32_t flags : kFlagSets) {
                SCOPED_TRACE(std::string(site.name) + " eax " + std::to_string(eax) + " flags " +
                             std::to_string(flags));
                standin::resetHostImage();
                HostState entry = entryState(flags);
                entry.eax = eax;
                const RunResult unpatched = runSite(runner_, site.site, site.continuation, entry);
                plant();
                exhibitionCategoryState.capturedValue = 0x0BADCAFE;
                const RunResult patched = runSite(runner_, site.site, site.continuation, entry);
                EXPECT_EQ(patched.exit, unpatched.exit);
                EXPECT_EQ(patched.above, unpatched.above);
                EXPECT_EQ(patched.below, unpatched.below) << "nothing pushed";
                const bool capture = site.site == HOST_CAPTURE_SITE;
                EXPECT_EQ(patched.exit.eax, eax - (capture ? 0x1004u : 2u));
                if (!capture) {
                    EXPECT_EQ(patched.exit.ebp, 1u);
                }
                EXPECT_EQ(exhibitionCategoryState.capturedValue, capture ? eax : 0x0BADCAFEu);
            }
        }
    }
}

TEST_F(ExhibitionStubs, SubstituteStubReplacesTheCapturedValueAndKeepsTheFlags) {
    // Stands in for the object ESI points to. The site loads ECX from one field of it, so that
    // field gets a value of its own to be found in ECX afterwards.
    static std::uint32_t object[0x200 / 4];
    object[HOST_SUBSTITUTE_ECX_FIELD / 4] = 0x0B1EC700;
    // A captured value of 0 also stands for no capture, so EAX 0 matches it and is replaced. 399
    // in EAX is not special, and neither is 0xFFFFFFFF, which matches only itself.
    const struct { const char* what; std::uint32_t captured, eax; bool substituted; } cases[] = {
        {"equal", 0x2FFA, 0x2FFA, true},
        {"different", 0x2FFA, 0x2FFB, false},
        {"no capture yet, EAX 0", 0, 0, true},
        {"no capture yet, EAX 399", 0, 399, false},
        {"captured 0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"captured 0xFFFFFFFF, EAX 0", 0xFFFFFFFF, 0, false},
    };
    for (const auto& c : cases) {
        for (std::uint32_t flags : kFlagSets) {
            SCOPED_TRACE(std::string(c.what) + " flags " + std::to_string(flags));
            standin::resetHostImage();
            HostState entry = entryState(flags);
            entry.eax = c.eax;
            entry.esi = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
            const RunResult unpatched =
                runSite(runner_, HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE, entry);
            plant();
            exhibitionCategoryState.capturedValue = c.captured;
            const RunResult patched =
                runSite(runner_, HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE, entry);

            // Starts from what the game's own instruction left, so a substitution may change EAX
            // and nothing else.
            HostState expected = unpatched.exit;
            if (c.substituted) expected.eax = HOST_SUBSTITUTE_VALUE;
            EXPECT_EQ(patched.exit, expected);
            EXPECT_EQ(patched.exit.ecx, 0x0B1EC700u);
            // The stub has to compare EAX with the captured value, which would change the flags,
            // while the game's plain load does not. They must be back as they were at the
            // continuation.
            EXPECT_EQ(statusAndDirection(patched.exit.eflags), statusAndDirection(flags));
            EXPECT_EQ(patched.above, unpatched.above);
            EXPECT_EQ(patched.below, unpatched.below) << "nothing pushed";
            // A match uses up the captured value and sets it to 0; without a match it stays for a
            // later pass.
            EXPECT_EQ(exhibitionCategoryState.capturedValue, c.substituted ? 0u : c.captured);
        }
    }
}

TEST_F(ExhibitionStubs, TheThreeSitesInOrderCaptureSubtractAndSubstituteLater) {
    static std::uint32_t object[0x200 / 4];
    object[HOST_SUBSTITUTE_ECX_FIELD / 4] = 0x0B1EC700;
    plant();
    HostState entry = entryState(0);
    entry.eax = 0x3000;
    entry.esi = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
    // One run from the first site to the end of the last passes through the three stubs. 0x3000 is
    // captured, then 0x1004 and 2 are taken off, so the substitute site sees 0x1FFA. That is not
    // the captured value, so EAX passes unchanged and 0x3000 stays stored.
    RunResult mode = runSite(runner_, HOST_CAPTURE_SITE, HOST_SUBSTITUTE_CONTINUE, entry);
    EXPECT_EQ(mode.exit.eax, 0x3000u - 0x1006u);
    EXPECT_EQ(mode.exit.ebp, 1u);
    EXPECT_EQ(mode.exit.ecx, 0x0B1EC700u);
    EXPECT_EQ(exhibitionCategoryState.capturedValue, 0x3000u) << "EAX at the capture site";

    // The host reaches the last site again with the captured value: 399, once.
    const std::uint32_t eaxSeen[] = {HOST_SUBSTITUTE_VALUE, 0x3000, HOST_SUBSTITUTE_VALUE};
    const std::uint32_t eaxIn[] = {0x3000, 0x3000, 0};
    // Pass 0 finds 0x3000 stored, gives 399 and clears it. Pass 1 compares 0x3000 with 0 and keeps
    // EAX. Pass 2 enters with 0, which equals the cleared value, and gives 399 again.
    for (int k = 0; k < 3; ++k) {
        entry.eax = eaxIn[k];
        RunResult substitute =
            runSite(runner_, HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE, entry);
        EXPECT_EQ(substitute.exit.eax, eaxSeen[k]) << "pass " << k;
        EXPECT_EQ(exhibitionCategoryState.capturedValue, 0u) << "pass " << k;
    }
}
