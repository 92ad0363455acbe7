// Other programs writing a replacement file while the game reads it, each writer on a
// thread of its own so that the game's commands go on meanwhile, as another process would.
// They write as programs built on the C runtime do: fopen "wb", which truncates the file
// and lets others read and write it while it is open.
//   write-slowly PATH BYTES MS       writes a new file of BYTES bytes (version 1, see
//                                    file_versions.h) in pieces spread over MS milliseconds
//   rewrite-in-place PATH COUNT MS   saves the file in place COUNT times, MS ms apart, each
//                                    save a new version written in four pieces; a save the
//                                    game's read holds off is tried again a millisecond later
//   wait-writers                     waits until every writer has ended:
//                                    "wait-writers<TAB>saves=S<TAB>retries=R"
//   read-during-writes N E MS EARLIER
//                                    reads entry E of archive N through the sites every MS ms
//                                    while a writer works (once at least); each read is a whole
//                                    version, the archive's entry, the file EARLIER ("-": none)
//                                    or wrong: "read-during-writes<TAB>reads=R<TAB>archive=A
//                                    <TAB>earlier=P<TAB>whole=W<TAB>versions-read=V<TAB>wrong=X"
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

std::mutex writersLock;
std::vector<std::thread> writers;
std::atomic<int> writing{0};
std::atomic<std::uint32_t> nextVersion{1};
std::atomic<unsigned> saves{0};
std::atomic<unsigned> retries{0};

void startWriter(void (*write)(std::string, std::uint32_t, std::uint32_t), const std::string& path,
                 std::uint32_t first, std::uint32_t second) {
    ++writing;
    std::lock_guard<std::mutex> lock(writersLock);
    writers.emplace_back([=] {
        write(path, first, second);
        --writing;
    });
}

// fopen "wb", tried again while another opening (the game's read) holds it off.
std::FILE* openForWriting(const std::string& path) {
    for (int tries = 0; tries < 5000; ++tries) {
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) return file;
        ++retries;
        Sleep(1);
    }
    std::fprintf(stderr, "standin: cannot open %s for writing\n", path.c_str());
    return nullptr;
}

// Writes bytes in pieces, pausing between them: the file is open and partly written meanwhile.
void writeInPieces(std::FILE* file, const std::string& bytes, std::size_t pieces, DWORD pauseMs) {
    const std::size_t piece = (bytes.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t length = bytes.size() - at < piece ? bytes.size() - at : piece;
        std::fwrite(bytes.data() + at, 1, length, file);
        std::fflush(file);
        if (at + length < bytes.size()) Sleep(pauseMs);
    }
}

void writeSlowly(std::string path, std::uint32_t size, std::uint32_t milliseconds) {
    std::FILE* file = openForWriting(path);
    if (!file) return;
    const std::string bytes = standin::versionBytes(nextVersion++, size);
    const std::size_t pieces = size / 32768 + 1;
    writeInPieces(file, bytes, pieces, static_cast<DWORD>(milliseconds / pieces));
    std::fclose(file);
    ++saves;
}

void rewriteInPlace(std::string path, std::uint32_t count, std::uint32_t milliseconds) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t version = nextVersion++;
        std::FILE* file = openForWriting(path);
        if (!file) return;
        writeInPieces(file, standin::versionBytes(version, 20000 + (version * 7919u) % 60000), 4, 2);
        std::fclose(file);
        ++saves;
        Sleep(milliseconds);
    }
}

std::uint32_t number(const std::string& text) { return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

int writeSlowlyCommand(const standin::Arguments& arguments) {
    startWriter(writeSlowly, arguments[0], number(arguments[1]), number(arguments[2]));
    return 0;
}

int rewriteInPlaceCommand(const standin::Arguments& arguments) {
    startWriter(rewriteInPlace, arguments[0], number(arguments[1]), number(arguments[2]));
    return 0;
}

int waitWritersCommand(const standin::Arguments&) {
    standin::waitForWriters();
    std::printf("wait-writers\tsaves=%u\tretries=%u\n", saves.load(), retries.load());
    return 0;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (path == "-") return bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

int readDuringWritesCommand(const standin::Arguments& arguments) {
    const std::uint32_t archive = number(arguments[0]);
    const std::uint32_t entry = number(arguments[1]);
    const DWORD pause = number(arguments[2]);
    std::vector<std::uint8_t> archiveEntry;
    if (!standin::readArchiveFileEntry(archive, entry, &archiveEntry)) {
        std::fprintf(stderr, "standin: read-during-writes: archive %u has no entry %u\n", archive, entry);
        return 3;
    }
    const std::vector<std::uint8_t> earlier = fileBytes(arguments[3]);
    unsigned reads = 0, fromArchive = 0, fromEarlier = 0, whole = 0, wrong = 0;
    std::set<std::uint32_t> seen;
    do {
        std::vector<std::uint8_t> bytes;
        std::string error;
        const bool complete = standin::readArchiveEntry(archive, entry, &bytes, &error) == standin::ReadOutcome::complete;
        ++reads;
        const std::uint32_t version = complete ? standin::wholeVersion(bytes) : 0;
        if (complete && bytes == archiveEntry) {
            ++fromArchive;
        } else if (complete && !earlier.empty() && bytes == earlier) {
            ++fromEarlier;
        } else if (version) {
            ++whole;
            seen.insert(version);
        } else if (wrong++ < 5) {
            std::fprintf(stderr, "read-during-writes: a read of %u bytes is neither a whole version, the archive's "
                         "entry nor the earlier file (%s)\n", static_cast<unsigned>(bytes.size()), error.c_str());
        }
        Sleep(pause);
    } while (standin::writersAtWork());
    std::printf("read-during-writes\treads=%u\tarchive=%u\tearlier=%u\twhole=%u\tversions-read=%u\twrong=%u\n", reads,
                fromArchive, fromEarlier, whole, static_cast<unsigned>(seen.size()), wrong);
    return 0;
}

const standin::CommandRegistration slowly{
    {"write-slowly", 3, writeSlowlyCommand,
     "write-slowly PATH BYTES MS    write a new file of BYTES bytes over MS ms (fopen \"wb\") while commands go on"}};
const standin::CommandRegistration inPlace{
    {"rewrite-in-place", 3, rewriteInPlaceCommand,
     "rewrite-in-place PATH COUNT MS   save PATH in place COUNT times, MS ms apart, while commands go on"}};
const standin::CommandRegistration waitAll{
    {"wait-writers", 0, waitWritersCommand, "wait-writers              wait until every writer has ended"}};
const standin::CommandRegistration readDuring{
    {"read-during-writes", 4, readDuringWritesCommand,
     "read-during-writes N E MS EARLIER   read entry E of archive N every MS ms while a writer works"}};

} // namespace

namespace standin {

void waitForWriters() {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(writersLock);
        ended.swap(writers);
    }
    for (std::thread& writer : ended) writer.join();
}

bool writersAtWork() { return writing.load() > 0; }

} // namespace standin
