// A replacement that another program is still writing while the game reads its entry, each
// case through the stand-in game with the real plug-in and a writer that writes as programs
// built on the C runtime do (fopen "wb": others may read and write meanwhile): every read
// is one whole file or the archive's entry, and the right one (while the file is being
// written, the earlier folder's file or the archive's entry; once it is closed, the file);
// the log says "being written" once per file, not at every read.
#include "file_versions.h"
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hostile;

namespace {

struct WrittenCase {
    const char* name;
    std::vector<std::string> folders;  // PatchFolder texts
    std::string earlier;               // first\sample.afs\early_2.bin's bytes ("": none)
    std::string initial;               // patches\sample.afs\face_2.bin before the writer ("": none)
    std::string writer;                // the stand-in's writer command, FILE for the file's path
    unsigned readPauseMs;
    std::string last;                  // the file once the writer has ended
    bool archiveWhileWritten;          // reads in the meantime may give the archive's entry
};

TEST(WrittenFiles, EveryReadIsOneWholeFileOrWhatItWouldBeWithoutTheFileBeingWritten) {
    const std::string early = patternBytes(1500, 9);
    const std::uint32_t lastRewrite = 30;
    const std::vector<WrittenCase> cases = {
        {"a new file written slowly", {"patches"}, "", "", "write-slowly FILE 400000 1000", 25,
         standin::versionBytes(1, 400000), true},
        {"a new file written slowly over an earlier folder's file", {"first", "patches"}, early, "",
         "write-slowly FILE 400000 1000", 25, standin::versionBytes(1, 400000), false},
        {"a file truncated and rewritten in place", {"patches"}, "", standin::versionBytes(999, 50000),
         "rewrite-in-place FILE 30 30", 5, standin::versionBytes(lastRewrite, 20000 + (lastRewrite * 7919u) % 60000),
         true},
        {"a file rewritten in place over an earlier folder's file", {"first", "patches"}, early,
         standin::versionBytes(999, 50000), "rewrite-in-place FILE 30 30", 5,
         standin::versionBytes(lastRewrite, 20000 + (lastRewrite * 7919u) % 60000), false},
    };
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("written-files");
        game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
        game.makeFolder("kelmora/patches/sample.afs");
        game.writeFile("kelmora/kelmora.xml", configuration(afsModule(c.folders)));
        if (!c.earlier.empty()) game.writeFile("kelmora/first/sample.afs/early_2.bin", c.earlier);
        if (!c.initial.empty()) game.writeFile("kelmora/patches/sample.afs/face_2.bin", c.initial);
        std::string writer = c.writer;
        writer.replace(writer.find("FILE"), 4, "kelmora\\patches\\sample.afs\\face_2.bin");
        const std::string earlierPath = c.earlier.empty() ? "-" : "kelmora\\first\\sample.afs\\early_2.bin";
        const GameFolder::Run run =
            game.run("load-archive 3 img\\sample.afs " + writer + " read-during-writes 3 2 " +
                         std::to_string(c.readPauseMs) + " " + earlierPath + " wait-writers sleep 300 read 3 2 after.bin",
                     {}, 120000);
        ASSERT_TRUE(ranToTheEnd(run)) << run.errors;
        const auto reads = summaryFields(run.output, "read-during-writes");
        ASSERT_FALSE(reads.empty()) << run.output;
        EXPECT_EQ(reads.at("wrong"), 0u) << run.errors;
        EXPECT_GE(reads.at("reads"), 20u);
        EXPECT_EQ(reads.at("archive") + reads.at("earlier") + reads.at("whole"), reads.at("reads"));
        // With an earlier folder's file, the archive's entry is never read in its place.
        if (!c.archiveWhileWritten) {
            EXPECT_EQ(reads.at("archive"), 0u);
        }
        const auto writers = summaryFields(run.output, "wait-writers");
        ASSERT_FALSE(writers.empty()) << run.output;
        EXPECT_EQ(writers.at("saves"), c.writer.rfind("write-slowly", 0) == 0 ? 1u : lastRewrite);
        // Once the writer has closed it, the file is read whole.
        EXPECT_TRUE(sameBytes(game.readFile("after.bin"), c.last));

        const std::vector<std::string> log = logLines(game);
        const std::string written = game.pathOf("kelmora/patches/sample.afs/face_2.bin");
        const std::string instead =
            c.earlier.empty() ? "the archive's entry" : game.pathOf("kelmora/first/sample.afs/early_2.bin");
        const std::size_t said = countLinesStartingWith(log, "AfsTrace: " + written + " is being written, ");
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: " + written + " is being written, " + instead + " is read"),
                  said);
        // Once per file while it is being written: never more than once for each save.
        EXPECT_GE(said, 1u) << ::testing::PrintToString(log);
        EXPECT_LE(said, writers.at("saves")) << ::testing::PrintToString(log);
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: Cannot open"), 0u) << ::testing::PrintToString(log);
    }
}

} // namespace
