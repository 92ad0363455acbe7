// The stand-in game's archive reader as functions, for commands that load and read
// archives themselves (see archive_reader.cpp for the game's order of sites).
#ifndef STANDIN_ARCHIVE_READER_H
#define STANDIN_ARCHIVE_READER_H
#include "site_runner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// One pass of host code: from start until continuation with entry's registers, where
// [ESP + 0x24] holds resultSlot (the address of the size result variable at the entry-size
// store site, 0 elsewhere). Gives the registers at the continuation; false, with error,
// when the host code did not reach it.
using HostPass = bool (*)(host::Address start, host::Address continuation, const HostState& entry,
                          std::uint32_t resultSlot, HostState* exit, std::string* error);

// Through the site runner: one pass at a time in the whole process.
bool passWithSiteRunner(host::Address start, host::Address continuation, const HostState& entry,
                        std::uint32_t resultSlot, HostState* exit, std::string* error);

// Builds the game's archive object of number from the archive file at path and files it
// under nameText through the filing site. Gives the entry count.
bool loadArchive(std::uint32_t number, const std::string& nameText, const std::string& path,
                 std::uint32_t* entryCount, std::string* error);

// Files the archive object already filed under number again, with its name text, as the
// game does when it loads the archive again.
bool refileArchive(std::uint32_t number, HostPass pass, std::string* error);

// The entry count of the archive filed under number; 0 when none is.
std::uint32_t loadedEntryCount(std::uint32_t number);

enum class ReadOutcome {
    complete,       // every byte of the entry size the game was handed arrived
    incomplete,     // the reads ended early: bytes holds what arrived; error says so
    refused,        // no such archive or entry, or sizes that allow no read; error says why
    hostCodeFailed, // a pass did not reach its continuation; error says where
};

// Reads entry of the archive filed under number as the game does, through the sites.
ReadOutcome readArchiveEntry(std::uint32_t number, std::uint32_t entry, std::vector<std::uint8_t>* bytes,
                             std::string* error, HostPass pass = passWithSiteRunner);

// The entry's bytes straight from the game's archive file, past every site.
bool readArchiveFileEntry(std::uint32_t number, std::uint32_t entry, std::vector<std::uint8_t>* bytes);

} // namespace standin

#endif
