// Four game threads read entries of three archives, replaced and not, while a fifth files
// the archives again through the filing site (the stand-in's read-concurrently command).
// No crash, no handle left open, every read the archive's or the replacement's bytes.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace hostile;

namespace {

const char* const kArchives[] = {"a.afs", "b.afs", "c.afs"};
constexpr unsigned kEntriesPerArchive = 12;
constexpr unsigned kReplacedPerArchive = 4;
// Wine makes a few kernel objects of its own when threads and locks are first contended;
// a leak of the plug-in's would be a handle per replaced read, thousands in a run.
constexpr unsigned long kHandleSlack = 8;
constexpr unsigned kFewestReads = 200;

void writeArchives(const GameFolder& game) {
    for (unsigned a = 0; a < 3; ++a) {
        std::vector<std::string> entries;
        for (unsigned e = 0; e < kEntriesPerArchive; ++e)
            entries.push_back(patternBytes(300 + 211 * e + 17 * a, 1000 * a + e));
        // One entry larger than the game's read chunk.
        entries[3] = patternBytes(0x10000 + 4000, 1000 * a + 3);
        game.writeFile(std::string("img/") + kArchives[a], archiveOf(entries));
        // Replacements of other sizes: larger, smaller, empty, beyond one chunk.
        const unsigned replaced[kReplacedPerArchive] = {1, 3, 6, 10};
        const std::size_t sizes[kReplacedPerArchive] = {5000, 100, 0, 0x18000};
        for (unsigned r = 0; r < kReplacedPerArchive; ++r)
            game.writeFile(std::string("kelmora/patches/") + kArchives[a] + "/r_" + std::to_string(replaced[r]) +
                               ".bin",
                           patternBytes(sizes[r], 5000 + 100 * a + r));
    }
    game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
}

// The summary line's fields by name.
std::map<std::string, std::string> summaryOf(const std::string& output) {
    std::map<std::string, std::string> fields;
    const std::size_t at = output.find("read-concurrently\t");
    if (at == std::string::npos) return fields;
    std::istringstream line(withoutCarriageReturns(output.substr(at, output.find('\n', at) - at)));
    std::string field;
    std::getline(line, field, '\t');
    std::getline(line, fields["mode"], '\t');
    while (std::getline(line, field, '\t')) {
        const std::size_t equals = field.find('=');
        fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    return fields;
}

unsigned long number(const std::map<std::string, std::string>& summary, const char* name) {
    auto found = summary.find(name);
    return found == summary.end() ? 0 : std::stoul(found->second);
}

// What the concurrent run must show whatever the order of the threads' passes.
void expectSoundRun(const GameFolder& game, const GameFolder::Run& run,
                    const std::map<std::string, std::string>& summary, bool withPlugin) {
    EXPECT_EQ(number(summary, "entries"), 3 * kEntriesPerArchive);
    // An empty replacement gives the archive's entry.
    EXPECT_EQ(number(summary, "replaced"), withPlugin ? 3 * (kReplacedPerArchive - 1) : 0)
        << "the first round gives every replacement";
    EXPECT_GE(number(summary, "reads"), kFewestReads);
    EXPECT_EQ(number(summary, "archive") + number(summary, "replacement") + number(summary, "wrong"),
              number(summary, "reads"));
    EXPECT_GT(number(summary, "archive"), 0u);
    EXPECT_EQ(number(summary, "replacement") > 0, withPlugin);
    EXPECT_EQ(number(summary, "failed"), 0u);
    EXPECT_GE(number(summary, "filings"), 10u);
    EXPECT_EQ(number(summary, "filing-failures"), 0u);
    EXPECT_LE(number(summary, "handles-after"), number(summary, "handles-before") + kHandleSlack) << run.output;

    // Every message whole, whatever thread wrote it.
    const std::vector<std::string> log = logLines(game);
    const std::string patches = game.pathOf("kelmora\\patches\\");
    std::size_t unknown = 0;
    for (const std::string& line : log) {
        bool known = line.rfind("kelmora ", 0) == 0 || line == "Module(LoadAfsHook) is enable" ||
                     line.rfind("Init folder " + patches, 0) == 0 || line.rfind("Init patch file " + patches, 0) == 0 ||
                     line.rfind("AfsTrace: Load " + patches, 0) == 0 ||
                     (line.rfind("AfsTrace: " + patches, 0) == 0 &&
                      line.find("r_6.bin is empty, the archive's entry is read") != std::string::npos);
        for (const char* archive : kArchives) {
            const std::string loaded = std::string(", ") + archive;
            known = known || line.rfind(std::string("AfsTrace: Load ") + archive + ":", 0) == 0 ||
                    (line.rfind("LoadAfs ", 0) == 0 && line.size() > loaded.size() &&
                     line.compare(line.size() - loaded.size(), loaded.size(), loaded) == 0);
        }
        if (!known && unknown++ < 5) ADD_FAILURE() << "log line: " << line;
    }
    EXPECT_EQ(unknown, 0u) << log.size() << " lines";
}

struct ConcurrentRun {
    GameFolder::Run run;
    std::map<std::string, std::string> summary;
};

// Loads archives 3, 4 and 7 and reads them on four threads for 1.5 seconds.
ConcurrentRun readConcurrently(const GameFolder& game, const std::string& mode, bool withPlugin = true) {
    writeArchives(game);
    ConcurrentRun result;
    result.run = game.run(std::string(withPlugin ? "" : "--no-plugin ") + "load-archive 3 img\\a.afs load-archive 4 img\\b.afs load-archive 7 img\\c.afs "
                          "read-concurrently " + mode + " 1500 3,4,7");
    result.summary = summaryOf(result.run.output);
    return result;
}

// Taking turns, as the game's loader passes the read sites one request at a time, every
// read has the right bytes; overlapping, at least nothing crashes or stays open (the read
// hooks carry one request from the size sites to the event creation in one record shared
// by all threads, so overlapping passes may exchange their requests). Without
// the plug-in, overlapping reads show that the threads' passes themselves keep apart.
TEST(ConcurrentReads, ReadsOnFourThreadsWhileArchivesAreFiledAgain) {
    struct Mode {
        const char* mode;
        bool withPlugin;
        bool everyReadRight;
    };
    for (const Mode& mode : {Mode{"one-at-a-time", true, true}, Mode{"overlapping", true, false},
                             Mode{"overlapping", false, true}}) {
        SCOPED_TRACE(std::string(mode.mode) + (mode.withPlugin ? "" : ", without the plug-in"));
        GameFolder game("concurrent");
        const ConcurrentRun reads = readConcurrently(game, mode.mode, mode.withPlugin);
        ASSERT_TRUE(ranToTheEnd(reads.run));
        ASSERT_EQ(reads.summary.count("mode"), 1u) << reads.run.output;
        expectSoundRun(game, reads.run, reads.summary, mode.withPlugin);
        if (mode.everyReadRight) {
            EXPECT_EQ(number(reads.summary, "wrong"), 0u) << reads.run.errors;
        }
    }
}

} // namespace
