// The handle map on its own: an event recorded again gives up the file recorded before.
#include "afs/afs_handle_map.h"

#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// A file that goes when its last handle is closed: whether it is still there shows whether
// the handle is still open.
HANDLE openGoingFile(const GameFolder& game, const std::string& name) {
    game.writeFile(name, "x");
    return CreateFileA(game.pathOf(name).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(AfsHandleMapRecord, AnEventRecordedAgainClosesTheFileRecordedBefore) {
    GameFolder game("handle-map");
    AfsHandleMap map;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE first = openGoingFile(game, "first.bin");
    HANDLE second = openGoingFile(game, "second.bin");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(map.record(event, first));
    ASSERT_TRUE(map.record(event, second));
    EXPECT_FALSE(game.exists("first.bin")) << "the earlier file was left open";
    EXPECT_EQ(map.lookup(event), second);
    // The same file recorded again stays open.
    ASSERT_TRUE(map.record(event, second));
    EXPECT_TRUE(game.exists("second.bin"));
    EXPECT_EQ(map.take(event), second);
    EXPECT_TRUE(map.empty());
    CloseHandle(second);
    EXPECT_FALSE(game.exists("second.bin"));
    CloseHandle(event);
}

} // namespace
