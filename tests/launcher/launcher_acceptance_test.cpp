// The whole way in through the launcher: in a game folder like the demo's, the stand-in is
// started with --no-plugin, so the plug-in it runs with is the one the launcher loaded.
// Its archive hooks and its counter must be in place before the game's code first runs.
#include "launcher_game.h"

#include "hostile/hostile_game.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LauncherAcceptance, ReadsTheLooseFileAndTheScaledCounterWithThePluginInFirst) {
    launchertest::LauncherGame game("launch-accept");
    const std::vector<std::string> entries = hostile::sampleEntries();
    const std::string replacement = hostile::sampleReplacement();
    game.writeFile("img/sample.afs", hostile::archiveOf(entries));
    game.writeFile("kelmora/patches/sample.afs/crowd_12.bin", replacement);
    game.writeFile("kelmora/kelmora.xml",
                   hostile::configuration(hostile::afsModule({"patches"}) +
                                          "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2.0\"/>"));

    const GameFolder::Run run = game.launch(
        "standin.exe --no-plugin load-archive 3 img\\sample.afs read 3 12 out.bin qpc plugin-arrival");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(hostile::sameBytes(game.readFile("out.bin"), replacement));

    launchertest::expectScaledCounter(run.output);
    EXPECT_EQ(launchertest::arrivalOf(run.output), "before-start");

    const std::vector<std::string> log = hostile::logLines(game);
    EXPECT_TRUE(hostile::hasLine(log, "Module(LoadAfsHook) is enable"));
    EXPECT_TRUE(hostile::hasLine(log, "Module(SpeedAdjust) is enable, ratio is 2.0"));

    // The launcher's exit code is the stand-in's.
    const GameFolder::Run failing = game.launch("standin.exe --no-plugin read 3 12");
    EXPECT_EQ(failing.exitCode, game.run("--no-plugin read 3 12").exitCode);
    EXPECT_NE(failing.exitCode, 0);
}

} // namespace
