// The test rig: every test program runs in the Wine prefix of its own build folder, so a
// run from another clone, or a benchmark run, has a wineserver of its own and never ends
// this one's.
#include "support/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

TEST(TestRig, RunsInTheBuildFoldersOwnWinePrefix) {
    char prefix[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
    ASSERT_GT(length, 0u) << "not run through the build folder's wine-run";
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    // buildDir() is the build folder's Unix path behind the Z: drive.
    EXPECT_EQ(std::string("Z:") + prefix, testpaths::buildDir() + "/wine-prefix");
}
