// Helpers of the hostile-input tests: a game folder with one archive and one loose file,
// configurations and data files to break, files with unusual names or held open, and the
// log the plug-in leaves.
#ifndef KELMORA_TESTS_HOSTILE_HOSTILE_GAME_H
#define KELMORA_TESTS_HOSTILE_HOSTILE_GAME_H

#include "support/game_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hostile {

// kelmora.xml with the Log option on and the given Module elements.
std::string configuration(const std::string& modules);
std::string afsModule(const std::vector<std::string>& patchFolders);
std::string selectorModule(const std::string& name, const std::string& file);

// Well-formed data files of the three selectors, each changing the game's data.
std::string stadiumData();
std::string musicData();
std::string exhibitionData();

// Documents that the XML reader rejects, one per kind of error it reports, each built
// around the given well-formed document (whose root element is KELMORA).
struct BrokenDocument {
    std::string name;
    std::string text;
    std::string message; // part of the reader's error text ("" for any)
};
std::vector<BrokenDocument> brokenDocuments(const std::string& wellFormed);
// The case is what it claims to be: the XML reader rejects it with that kind of message.
void expectRejected(const BrokenDocument& broken);
// Cuts of the document before its last byte, spread over its length.
std::vector<std::string> truncations(const std::string& wellFormed, std::size_t count);

// An AFS archive: the header, the table of contents in a 2048-byte multiple, each entry at
// a multiple of 2048.
std::string archiveOf(const std::vector<std::string>& entries);
// The header and the first fields of a table of contents, nothing after them.
std::string archiveHead(std::uint32_t entryCount, std::size_t fieldsWritten);
std::string patternBytes(std::size_t length, unsigned seed);

// The sample game: img\sample.afs (the entries of sampleEntries()) and one loose file,
// kelmora\patches\sample.afs\crowd_1.bin (sampleReplacement()).
std::vector<std::string> sampleEntries();
std::string sampleReplacement();
void writeSampleGame(const GameFolder& game);
// Commands that load the archive, read entries 1 and 2 and show every table the plug-in
// can change and every hook site.
extern const char* const kSampleCommands;

// The output lines of one kind ("stadium", "music", "category"), without line ends.
std::vector<std::string> rowsOf(const std::string& output, const std::string& kind);

// The log without carriage returns, as lines; empty when there is no log.txt.
std::vector<std::string> logLines(const GameFolder& game);
bool hasLine(const std::vector<std::string>& lines, const std::string& line);
std::size_t countLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);
std::string withoutCarriageReturns(const std::string& text);

// The NAME=NUMBER fields of the stand-in's tab-separated summary line that starts with
// name; empty when the output has none.
std::map<std::string, unsigned long> summaryFields(const std::string& output, const std::string& name);

// The bytes are the expected ones; a difference is told by sizes and first offset.
testing::AssertionResult sameBytes(const std::string& got, const std::string& expected);

// A run is whole: no timeout, the game ended normally.
testing::AssertionResult ranToTheEnd(const GameFolder::Run& run);

// The file opened without sharing for the object's life.
class HeldFile {
public:
    // sharing: what the holder lets others do meanwhile (0: nothing, as a program that locks
    // the file; FILE_SHARE_READ | FILE_SHARE_WRITE: as an editor that keeps it open).
    explicit HeldFile(const std::string& path, unsigned long sharing = 0);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Writes bytes through the ANSI file functions (the plug-in's own), creating the folders on
// the way: for names with bytes from 0x80 up.
void writeAnsiFile(const std::string& path, const std::string& bytes);
// Writes bytes to an absolute path of any length (with the \\?\ form), creating folders.
void writeLongPathFile(const std::string& path, const std::string& bytes);
// Removes a folder with everything in it, whatever the lengths of the paths (the game
// folder's own removal stops at the usual path length).
void removeLongPathTree(const std::string& folder);

} // namespace hostile

#endif
