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

int rewriteWhileReading(const standin::Arguments& arguments) {
    const DWORD milliseconds = std::strtoul(arguments[0].c_str(), nullptr, 10);
    const auto archive = static_cast<std::uint32_t>(std::strtoul(arguments[1].c_str(), nullptr, 10));
    const auto entry = static_cast<std::uint32_t>(std::strtoul(arguments[2].c_str(), nullptr, 10));
    const std::string path = arguments[3];
    std::vector<std::uint8_t> archiveEntry;
    if (!standin::readArchiveFileEntry(archive, entry, &archiveEntry)) {
        std::fprintf(stderr, "standin: rewrite-while-reading: archive %u has no entry %u\n", archive, entry);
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
    std::atomic<std::uint32_t> versions{0};
    std::atomic<unsigned> reads{0}, whole{0}, fromArchive{0}, wrong{0};
    std::mutex loader; // the game's loader: one read at a time
    std::mutex seenLock;
    std::set<std::uint32_t> seen;
    std::thread writer([&] {
        std::uint32_t state = 0x2545F491u;
        while (!stop.load()) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t version = versions.load() + 1;
            if (save(path, versionBytes(version, 1 + (state >> 8) % kLargestVersion))) versions.store(version);
        }
    });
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
                    std::fprintf(stderr, "rewrite-while-reading: a read of %u bytes is neither a whole version nor the "
                                 "archive's entry (%s)\n", static_cast<unsigned>(bytes.size()), error.c_str());
                }
            }
        });
    }
    Sleep(milliseconds);
    stop = true;
    writer.join();
    for (std::thread& reader : readers) reader.join();
    const unsigned long handlesAfter = standin::processHandleCount();
    // No one in this process holds the file open any more: it opens without sharing.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool held = probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    std::printf("rewrite-while-reading\treads=%u\twhole=%u\tarchive=%u\twrong=%u\tversions=%u\tversions-read=%u"
                "\thandles-before=%lu\thandles-after=%lu\theld=%d\n",
                reads.load(), whole.load(), fromArchive.load(), wrong.load(), versions.load(),
                static_cast<unsigned>(seen.size()), handlesBefore, handlesAfter, held ? 1 : 0);
    return 0;
}

const standin::CommandRegistration stress{
    {"rewrite-while-reading", 4, rewriteWhileReading,
     "rewrite-while-reading MS ARCHIVE ENTRY PATH   save PATH again and again while four threads read the entry"}};

} // namespace
