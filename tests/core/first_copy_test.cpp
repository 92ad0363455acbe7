// The marker of the copy at work: the first claim in a process wins; a later one is refused
// and writes a line only through a first copy of its own build.
#include "core/debug_log.h"
#include "core/first_copy.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(FirstCopy, TheFirstClaimWinsAndALaterOneOfAnotherBuildIsRefusedInSilence) {
    const DebugLogCapture capture;
    ASSERT_TRUE(claimFirstCopy(GetModuleHandleA(nullptr)));
    // The same module again, and a module that is not of this build: refused, no line
    // (the marker's function is never called for them).
    EXPECT_FALSE(claimFirstCopy(GetModuleHandleA(nullptr)));
    EXPECT_FALSE(claimFirstCopy(GetModuleHandleA("kernel32.dll")));
    EXPECT_EQ(capture.text(), "");
    // Its own unloading withdraws the way to its log; the marker stays, so a copy that
    // comes later still sets up nothing.
    releaseFirstCopy();
    EXPECT_FALSE(claimFirstCopy(GetModuleHandleA("kernel32.dll")));
    EXPECT_EQ(capture.text(), "");
}

} // namespace
