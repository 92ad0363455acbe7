// Change notifications on the patch folders, so that the archive tables follow the folders
// while the game runs without listing them again at every request. Each patch folder is
// watched with its tree, for the names of files and folders (Wine's tree watch hears of a
// folder below the first level once that folder has been listed, as every table's listing
// does). A folder that does not exist yet is watched through the nearest folder above it
// that does, until it appears. Any change seen sets every watch afresh, since a folder may
// have gone and come again under the same name.
//
// No thread of its own: the read hooks look at the notifications on the game's request
// path, at most every 250 ms (poll), and a filing looks at once (pollNow). Every change
// seen moves the generation on; a table listed under an older generation is listed again
// at its archive's next request or filing.
#ifndef KELMORA_AFS_AFS_FOLDER_WATCH_H
#define KELMORA_AFS_AFS_FOLDER_WATCH_H
#include "core/path_buffer.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

class AfsFolderWatch {
public:
    static constexpr std::uint32_t kPollIntervalMs = 250;

    AfsFolderWatch() = default;
    ~AfsFolderWatch();
    AfsFolderWatch(const AfsFolderWatch&) = delete;
    AfsFolderWatch& operator=(const AfsFolderWatch&) = delete;

    // Watches folder (a full path) from now on; a folder watched already is not watched
    // twice.
    void watch(const PathBuffer& folder);
    // Looks at the notifications when kPollIntervalMs have passed since the last look, and
    // only on one thread at a time: the others go on at once.
    void poll();
    // Looks now (waits for a look on another thread to end).
    void pollNow();
    std::uint32_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    struct Watch {
        PathBuffer folder;            // the patch folder
        HANDLE notification = INVALID_HANDLE_VALUE;
        bool onFolder = false;        // false: on the nearest existing folder above it
    };
    static void arm(Watch& watch);
    void look();

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Watch> watches_;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint64_t> lastLook_{0};
};

extern AfsFolderWatch afsFolderWatch;

#endif
