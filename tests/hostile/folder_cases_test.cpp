// What modders really do to the patch folders, through the stand-in game: replacement
// files changed, cut, grown or deleted after the archive was loaded, names the ANSI code
// page cannot hold, files held open by other programs. For every request the game gets
// either the replacement file whole or the archive's entry whole, and the log says why.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hostile;

namespace {

const char* const kReplacementPath = "kelmora\\patches\\sample.afs\\crowd_1.bin";

std::string twoReadsOfEntryOne() { return " read 3 1 first.bin read 3 1 second.bin read 3 2 out2.bin"; }

struct ChangeCase {
    const char* name;
    std::string loaded;        // crowd_1.bin when the archive is loaded
    std::string between;       // what another program does before the game reads
    bool replacementWhole;     // the game gets crowd_1.bin as it is now; else the entry
    std::string lineAfterPath; // the log line each read gives, after "AfsTrace: <path>"; "" none
};

TEST(HostileFolders, AReplacementChangedAfterTheArchiveWasLoaded) {
    const std::string other23 = patternBytes(23, 9);
    const std::vector<ChangeCase> cases = {
        {"unchanged", patternBytes(23, 1), "", true, ""},
        {"the same size, other bytes", patternBytes(23, 1), " copy-file other.bin " + std::string(kReplacementPath),
         true, ""},
        {"shrunk from 23 to 5 bytes", patternBytes(23, 1), " cut-file " + std::string(kReplacementPath) + " 5", false,
         " changed since the archive was loaded (5 bytes, not 23), the archive's entry is read"},
        {"grown from 23 to 40 bytes", patternBytes(23, 1), " cut-file " + std::string(kReplacementPath) + " 40", false,
         " changed since the archive was loaded (40 bytes, not 23), the archive's entry is read"},
        {"a 5 MB replacement deleted", patternBytes(5u << 20, 2), " delete-file " + std::string(kReplacementPath),
         false, ""},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("hostile-changed");
        game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
        game.writeFile("kelmora/patches/sample.afs/crowd_1.bin", c.loaded);
        game.writeFile("other.bin", other23);
        game.writeFile("kelmora/kelmora.xml", configuration(afsModule({"patches"})));
        const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs" + c.between + twoReadsOfEntryOne());
        ASSERT_TRUE(ranToTheEnd(run)) << run.errors;

        const std::string now = game.readFile("kelmora/patches/sample.afs/crowd_1.bin");
        const std::string expected = c.replacementWhole ? now : sampleEntries()[1];
        EXPECT_TRUE(sameBytes(game.readFile("first.bin"), expected));
        EXPECT_TRUE(sameBytes(game.readFile("second.bin"), expected));
        EXPECT_TRUE(sameBytes(game.readFile("out2.bin"), sampleEntries()[2]));

        const std::vector<std::string> log = logLines(game);
        const std::string path = game.pathOf("kelmora/patches/sample.afs/crowd_1.bin");
        const bool deleted = !game.exists("kelmora/patches/sample.afs/crowd_1.bin");
        // Every read that cannot have the file says so, not only the first.
        const std::string refusal = deleted ? "AfsTrace: Cannot open " + path + " (error 2), the archive's entry is read"
                                            : "AfsTrace: " + path + c.lineAfterPath;
        std::size_t refusals = 0;
        for (const std::string& line : log) refusals += line == refusal;
        EXPECT_EQ(refusals, c.replacementWhole ? 0u : 2u) << refusal;
        EXPECT_EQ(countLinesStartingWith(log, "AfsTrace: Load " + path), c.replacementWhole ? 2u : 0u);
    }
}

} // namespace
