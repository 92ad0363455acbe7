// The patch folders' change notifications: each look turns what changed since the last one
// into changes that name the archive folder and file, the archive folder, or the patch
// folder itself (renamed, swapped, removed), also for a folder that did not exist when it
// was first watched; nothing holds a patch folder open; a folder that cannot be followed
// never counts as changed.
#include "afs/afs_folder_watch.h"

#include "afs_test_support.h"
#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the registry does after a look: the archives' folders listed. (Wine's tree watch
// hears of a folder below the first level once it was opened; Windows' hears of all.)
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

std::string describe(const AfsFolderChange& change) {
    const std::string name(change.name.begin(), change.name.end());
    switch (change.kind) {
    case AfsFolderChange::Kind::Name: return "name " + change.archiveFolder + "\\" + name;
    case AfsFolderChange::Kind::ArchiveFolder: return "archive folder " + change.archiveFolder;
    case AfsFolderChange::Kind::PatchFolder: return "patch folder " + name;
    case AfsFolderChange::Kind::Everything: return "everything";
    }
    return "";
}

// The changes of one look, described.
std::vector<std::string> lookAt(AfsFolderWatch& watch, std::uint64_t* since) {
    // The system's notification reaches the watch: at once on Windows, a moment later
    // under Wine, whose server relays it.
    Sleep(100);
    watch.pollNow();
    std::vector<AfsFolderChange> changes;
    std::uint64_t upTo = 0;
    EXPECT_TRUE(watch.changesSince(*since, &changes, &upTo));
    *since = upTo;
    std::vector<std::string> described;
    for (const AfsFolderChange& change : changes) {
        // Wine's one server relays the directory records of every process of the prefix; on a
        // loaded run a record of another test's game folder (its kelmora or img folder) now
        // and then reaches this watch. Windows reports only the watched tree; such a record
        // costs the plug-in one name checked on disk.
        if (change.kind == AfsFolderChange::Kind::Name && change.archiveFolder != "sample.afs") continue;
        described.push_back(describe(change));
    }
    return described;
}

bool moveFolder(const GameFolder& game, const char* from, const char* to) {
    return MoveFileA(game.pathOf(from).c_str(), game.pathOf(to).c_str()) != 0;
}

TEST(AfsFolderWatch, EachLookNamesWhatChangedBelowAPatchFolderItselfIncluded) {
    GameFolder game("watch");
    game.writeFile("patches/sample.afs/crowd_1.bin", "one");
    game.writeFile("patches-B/sample.afs/x_2.bin", "two");
    AfsFolderWatch watch;
    for (const char* folder : {"patches", "later/deeper"}) watch.watch(PathBuffer(game.pathOf(folder).c_str()));
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> among; // each is among the look's changes; none: no change at all
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}, {}},
        {"a file's bytes written again", [&] { game.writeFile("patches/sample.afs/crowd_1.bin", "two"); }, {}},
        {"a file added", [&] { game.writeFile("patches/sample.afs/crowd_2.bin", "new"); },
         {"name sample.afs\\crowd_2.bin"}},
        {"a file renamed",
         [&] { moveFolder(game, "patches/sample.afs/crowd_2.bin", "patches/sample.afs/crowd_3.bin"); },
         {"name sample.afs\\crowd_2.bin", "name sample.afs\\crowd_3.bin"}},
        {"a file removed", [&] { game.removeFile("patches/sample.afs/crowd_3.bin"); }, {"name sample.afs\\crowd_3.bin"}},
        {"an archive folder made", [&] { game.makeFolder("patches/other.afs"); }, {"archive folder other.afs"}},
        {"the patch folder renamed away", [&] { moveFolder(game, "patches", "patches-A"); }, {"patch folder patches"}},
        {"another renamed to its name", [&] { moveFolder(game, "patches-B", "patches"); }, {"patch folder patches"}},
        {"a file in the new one", [&] { game.writeFile("patches/sample.afs/y_3.bin", "3"); },
         {"name sample.afs\\y_3.bin"}},
        {"the patch folder removed",
         [&] {
             game.removeFile("patches/sample.afs/x_2.bin");
             game.removeFile("patches/sample.afs/y_3.bin");
             RemoveDirectoryA(game.pathOf("patches/sample.afs").c_str());
             RemoveDirectoryA(game.pathOf("patches").c_str());
         },
         {"patch folder patches"}},
        // Held by nothing, the folder went for good: it can be made again at once.
        {"made again", [&] { EXPECT_TRUE(CreateDirectoryA(game.pathOf("patches").c_str(), nullptr)) << GetLastError(); },
         {"patch folder patches"}},
        {"a patch folder's holder made", [&] { game.makeFolder("later"); }, {"everything"}},
        {"the patch folder made in it", [&] { game.makeFolder("later/deeper"); }, {"patch folder deeper"}},
        {"an archive folder in it", [&] { game.makeFolder("later/deeper/sample.afs"); }, {"archive folder sample.afs"}},
        {"a file in that", [&] { game.writeFile("later/deeper/sample.afs/x_1.bin", "x"); }, {"name sample.afs\\x_1.bin"}},
        {"nothing at the end", [] {}, {}},
    };
    std::uint64_t since = 0;
    lookAt(watch, &since);
    listFolders(game);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::vector<std::string> changes = lookAt(watch, &since);
        if (step.among.empty()) {
            EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
        }
        for (const std::string& expected : step.among)
            EXPECT_NE(std::find(changes.begin(), changes.end(), expected), changes.end())
                << expected << " in " << ::testing::PrintToString(changes);
        listFolders(game);
    }
}

// A drive root has no folder above it to watch: it is not followed, it is said once, and no
// look counts it as changed, whatever changes in it.
TEST(AfsFolderWatch, AFolderThatCannotBeFollowedIsSaidOnceAndNeverCountsAsChanged) {
    afstest::LogCapture log;
    AfsFolderWatch watch;
    const PathBuffer root("C:\\");
    watch.watch(root);
    watch.watch(root);
    EXPECT_FALSE(watch.followed(root));
    EXPECT_EQ(log.text(),
              "Patch folder C:\\ is not followed while the game runs (a drive root): a change in it counts when the "
              "game loads the archive again\n");
    GameFolder game("watch-root");
    const std::uint64_t before = watch.latest();
    for (int i = 0; i < 3; ++i) {
        game.writeFile("x_" + std::to_string(i) + ".bin", "x");
        Sleep(50);
        watch.pollNow();
    }
    EXPECT_EQ(watch.latest(), before);
    GameFolder followed("watch-followed");
    followed.makeFolder("patches");
    EXPECT_TRUE(watch.followed(PathBuffer(followed.pathOf("patches").c_str())));
}

// Between two looks on the request path at least the poll interval passes: a change is
// seen by the first look after it, not by one a moment after the last look.
TEST(AfsFolderWatch, TheRequestPathLooksAtMostEveryPollInterval) {
    GameFolder game("watch-interval");
    game.makeFolder("patches");
    AfsFolderWatch watch;
    watch.watch(PathBuffer(game.pathOf("patches").c_str()));
    watch.pollNow();
    const std::uint64_t before = watch.latest();
    game.writeFile("patches/a.afs/x_1.bin", "a");
    Sleep(100);
    watch.poll();
    EXPECT_EQ(watch.latest(), before) << "looked again within the interval";
    Sleep(AfsFolderWatch::kPollIntervalMs);
    watch.poll();
    EXPECT_NE(watch.latest(), before);
}

} // namespace
