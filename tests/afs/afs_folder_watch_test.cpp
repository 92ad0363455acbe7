// The patch folders' change notifications: a look moves the generation on exactly when a
// name changed in a watched folder since the last look, also for a folder that did not
// exist when it was first watched, or went and came again.
#include "afs/afs_folder_watch.h"

#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the registry does after every look that saw a change: the archives' folders listed
// again. (Wine's tree watch hears of a folder below its first level once that folder has
// been listed; Windows' hears of every folder below.)
void listFolders(const GameFolder& game) {
    for (const char* folder : {"patches\\sample.afs", "later\\deeper\\sample.afs"}) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(game.pathOf(std::string(folder) + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        while (FindNextFileA(search, &found)) {
        }
        FindClose(search);
    }
}

TEST(AfsFolderWatch, TheGenerationMovesOnExactlyWhenANameChangedInAWatchedFolder) {
    GameFolder game("watch");
    game.writeFile("patches/sample.afs/crowd_1.bin", "one");
    AfsFolderWatch watch;
    for (const char* folder : {"patches", "later/deeper"})
        watch.watch(PathBuffer(game.pathOf(folder).c_str()));
    struct Step {
        const char* name;
        std::function<void()> change;
        bool moves;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}, false},
        {"a file's bytes written again", [&] { game.writeFile("patches/sample.afs/crowd_1.bin", "two"); }, false},
        {"a file added", [&] { game.writeFile("patches/sample.afs/crowd_2.bin", "new"); }, true},
        {"nothing after it", [] {}, false},
        {"a file renamed", [&] {
             MoveFileA(game.pathOf("patches/sample.afs/crowd_2.bin").c_str(),
                       game.pathOf("patches/sample.afs/crowd_3.bin").c_str());
         }, true},
        {"a file removed", [&] { game.removeFile("patches/sample.afs/crowd_3.bin"); }, true},
        {"an archive folder made", [&] { game.makeFolder("patches/other.afs"); }, true},
        {"the watched archive folder removed", [&] {
             game.removeFile("patches/sample.afs/crowd_1.bin");
             RemoveDirectoryA(game.pathOf("patches/sample.afs").c_str());
         }, true},
        {"made again", [&] { game.makeFolder("patches/sample.afs"); }, true},
        {"a file in the folder made again", [&] { game.writeFile("patches/sample.afs/crowd_4.bin", "4"); }, true},
        {"a watched folder's parent made", [&] { game.makeFolder("later"); }, true},
        {"the watched folder made", [&] { game.makeFolder("later/deeper"); }, true},
        {"a file in it", [&] { game.writeFile("later/deeper/sample.afs/x_1.bin", "x"); }, true},
        {"nothing at the end", [] {}, false},
    };
    watch.pollNow();
    listFolders(game);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint32_t before = watch.generation();
        step.change();
        // The system's notification reaches the watch: at once on Windows, a moment later
        // under Wine, whose server relays it.
        Sleep(100);
        watch.pollNow();
        EXPECT_EQ(watch.generation() != before, step.moves);
        listFolders(game);
    }
}

// Between two looks on the request path at least the poll interval passes: a change is
// seen by the first look after it, not by one a moment after the last look.
TEST(AfsFolderWatch, TheRequestPathLooksAtMostEveryPollInterval) {
    GameFolder game("watch-interval");
    game.makeFolder("patches");
    AfsFolderWatch watch;
    watch.watch(PathBuffer(game.pathOf("patches").c_str()));
    watch.pollNow();
    const std::uint32_t before = watch.generation();
    game.writeFile("patches/a.bin", "a");
    Sleep(100);
    watch.poll();
    EXPECT_EQ(watch.generation(), before) << "looked again within the interval";
    Sleep(AfsFolderWatch::kPollIntervalMs);
    watch.poll();
    EXPECT_NE(watch.generation(), before);
}

} // namespace
