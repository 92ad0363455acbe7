#include <gtest/gtest.h>
#include "support/paths.h"
#include <windows.h>
TEST(Smoke, BuildPathsExist) {
    EXPECT_NE(GetFileAttributesA(testpaths::standinExe().c_str()), INVALID_FILE_ATTRIBUTES);
}
