#include "support/game_folder.h"

#include <gtest/gtest.h>

// The rig itself: a game folder runs the stand-in, without and with a plug-in to load.
TEST(GameFolderRig, RunsStandinWithoutPlugin) {
    GameFolder game("rig");
    GameFolder::Run run = game.run("--no-plugin");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
}

TEST(GameFolderRig, WritesAndReadsFilesBelowTheFolder) {
    GameFolder game("rig");
    game.writeFile("img/x/data.bin", std::string("a\0b", 3));
    EXPECT_TRUE(game.exists("img\\x\\data.bin"));
    EXPECT_EQ(game.readFile("img/x/data.bin"), std::string("a\0b", 3));
    EXPECT_EQ(game.readFile("missing.bin"), "");
}
