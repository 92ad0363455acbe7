// "rewrite-while-reading MILLISECONDS ARCHIVE ENTRY PATH": for the given time, one thread
// saves the replacement file PATH again and again at random sizes, as an editor saves (a
// new file put in the old one's place), while four game threads read entry ENTRY of the
// loaded archive ARCHIVE through the sites, one read at a time, as the game's loader does.
// Every version's bytes say which version they are: "kelmora version V size S\n" and then
// bytes made from V (the file as it was at the start counts as a version). Every read must
// be one whole version or the archive's entry. One line
// sums up (tab-separated):
//   rewrite-while-reading reads=N whole=W archive=A wrong=X versions=V versions-read=R
//   handles-before=B handles-after=C held=H
// held is 1 when PATH is still open somewhere in the process after the threads ended.
#include "archive_reader.h"
#include "command.h"
#include "file_versions.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using standin::versionBytes;
using standin::wholeVersion;

constexpr int kReaders = 4;
constexpr std::uint32_t kLargestVersion = 300000;

bool save(const std::string& path, const std::string& bytes) {
    const std::string staged = path + ".new";
    HANDLE file = CreateFileA(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    CloseHandle(file);
    return whole && MoveFileExA(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Another program beside the game, running until stop is set; it counts what it did.
using Program = std::function<void(const std::atomic<bool>& stop, std::atomic<std::uint32_t>& done)>;

// The four readers against the given programs for the given time; prints the summary line.
int readWhileOthersWork(const char* name, const standin::Arguments& arguments, const std::vector<Program>& programs,
                        const char* doneField) {
    const DWORD milliseconds = std::strtoul(arguments[0].c_str(), nullptr, 10);
    const auto archive = static_cast<std::uint32_t>(std::strtoul(arguments[1].c_str(), nullptr, 10));
    const auto entry = static_cast<std::uint32_t>(std::strtoul(arguments[2].c_str(), nullptr, 10));
    const std::string path = arguments[3];
    std::vector<std::uint8_t> archiveEntry;
    if (!standin::readArchiveFileEntry(archive, entry, &archiveEntry)) {
        std::fprintf(stderr, "standin: %s: archive %u has no entry %u\n", name, archive, entry);
        return 3;
    }
    // The file as it was before the first save is a whole version too.
    std::string initial;
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            initial.resize(GetFileSize(file, nullptr));
            DWORD got = 0;
            if (!initial.empty()) ReadFile(file, &initial[0], static_cast<DWORD>(initial.size()), &got, nullptr);
            initial.resize(got);
            CloseHandle(file);
        }
    }
    const unsigned long handlesBefore = standin::processHandleCount();

    std::atomic<bool> stop{false};
    std::vector<std::atomic<std::uint32_t>> done(programs.size());
    std::atomic<unsigned> reads{0}, whole{0}, fromArchive{0}, wrong{0};
    std::mutex loader; // the game's loader: one read at a time
    std::mutex seenLock;
    std::set<std::uint32_t> seen;
    std::vector<std::thread> others;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        done[i] = 0;
        others.emplace_back([&, i] { programs[i](stop, done[i]); });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::vector<std::uint8_t> bytes;
                std::string error;
                standin::ReadOutcome outcome;
                {
                    std::lock_guard<std::mutex> turn(loader);
                    outcome = standin::readArchiveEntry(archive, entry, &bytes, &error);
                }
                ++reads;
                const bool complete = outcome == standin::ReadOutcome::complete;
                const std::uint32_t version = complete ? wholeVersion(bytes) : 0;
                if (complete && !initial.empty() && std::string(bytes.begin(), bytes.end()) == initial) {
                    ++whole;
                } else if (version) {
                    ++whole;
                    std::lock_guard<std::mutex> lock(seenLock);
                    seen.insert(version);
                } else if (outcome == standin::ReadOutcome::complete && bytes == archiveEntry) {
                    ++fromArchive;
                } else if (wrong++ < 5) {
                    std::fprintf(stderr, "%s: a read of %u bytes is neither a whole version nor the "
                                 "archive's entry (%s)\n", name, static_cast<unsigned>(bytes.size()), error.c_str());
                }
            }
        });
    }
    Sleep(milliseconds);
    stop = true;
    for (std::thread& other : others) other.join();
    for (std::thread& reader : readers) reader.join();
    const unsigned long handlesAfter = standin::processHandleCount();
    // No one in this process holds the file open any more: it opens without sharing.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool held = probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    std::printf("%s\treads=%u\twhole=%u\tarchive=%u\twrong=%u\tversions=%u\tversions-read=%u"
                "\thandles-before=%lu\thandles-after=%lu\theld=%d", name,
                reads.load(), whole.load(), fromArchive.load(), wrong.load(), done[0].load(),
                static_cast<unsigned>(seen.size()), handlesBefore, handlesAfter, held ? 1 : 0);
    if (doneField) std::printf("\t%s=%u", doneField, done.size() > 1 ? done[1].load() : 0u);
    std::printf("\n");
    return 0;
}

// Saves by a new file put in the old one's place, again and again at random sizes.
Program savesByRename(const std::string& path) {
    return [path](const std::atomic<bool>& stop, std::atomic<std::uint32_t>& versions) {
        std::uint32_t state = 0x2545F491u;
        while (!stop.load()) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t version = versions.load() + 1;
            if (save(path, versionBytes(version, 1 + (state >> 8) % kLargestVersion))) versions.store(version);
        }
    };
}

int rewriteWhileReading(const standin::Arguments& arguments) {
    return readWhileOthersWork("rewrite-while-reading", arguments, {savesByRename(arguments[3])}, nullptr);
}

// In place as the C runtime's fopen "wb" writes (others may read and write meanwhile), in
// pieces with pauses between them; false when the file cannot be opened now (the game's
// read holds it, or its folder is away).
bool saveInPlace(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::size_t piece = bytes.size() / 4 + 1;
    bool whole = true;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t length = bytes.size() - at < piece ? bytes.size() - at : piece;
        whole = std::fwrite(bytes.data() + at, 1, length, file) == length && std::fflush(file) == 0 && whole;
        Sleep(1);
    }
    return std::fclose(file) == 0 && whole;
}

// "write-and-move-while-reading MS ARCHIVE ENTRY PATH FOLDER": one program saves PATH again
// and again, in place slowly and by a new file renamed over it in turn; another renames the
// patch folder FOLDER away and back; four game threads read the entry. The summary adds
// moves=M, the folder's renames.
int writeAndMoveWhileReading(const standin::Arguments& arguments) {
    const std::string path = arguments[3];
    const std::string folder = arguments[4];
    const Program writer = [path](const std::atomic<bool>& stop, std::atomic<std::uint32_t>& versions) {
        std::uint32_t state = 0x9E3779B9u;
        for (unsigned turn = 0; !stop.load(); ++turn) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t version = versions.load() + 1;
            const std::string bytes = versionBytes(version, 1 + (state >> 8) % 100000);
            if (turn % 2 ? save(path, bytes) : saveInPlace(path, bytes))
                versions.store(version);
            else
                Sleep(1); // held by the game's read, or the folder is away: again shortly
        }
    };
    const Program mover = [folder](const std::atomic<bool>& stop, std::atomic<std::uint32_t>& moves) {
        const std::string away = folder + "-away";
        while (!stop.load()) {
            Sleep(40);
            if (MoveFileA(folder.c_str(), away.c_str())) {
                ++moves;
                Sleep(40);
                // Back under its name; the folder is never left away.
                for (int tries = 0; tries < 5000 && !MoveFileA(away.c_str(), folder.c_str()); ++tries) Sleep(1);
                ++moves;
            }
        }
    };
    return readWhileOthersWork("write-and-move-while-reading", arguments, {writer, mover}, "moves");
}

const standin::CommandRegistration stress{
    {"rewrite-while-reading", 4, rewriteWhileReading,
     "rewrite-while-reading MS ARCHIVE ENTRY PATH   save PATH again and again while four threads read the entry"}};
const standin::CommandRegistration moving{
    {"write-and-move-while-reading", 5, writeAndMoveWhileReading,
     "write-and-move-while-reading MS ARCHIVE ENTRY PATH FOLDER   save PATH in place and by rename, rename FOLDER "
     "away and back, while four threads read the entry"}};

} // namespace
