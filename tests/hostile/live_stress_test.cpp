// Ten seconds of a replacement saved again and again at random sizes while four game
// threads read its entry the way the game's loader does, one read at a time, with the real
// plug-in (the stand-in's rewrite-while-reading command): every read is one whole version
// of the file or the archive's entry, and no handle is left open afterwards.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace hostile;

namespace {

// The game with one replacement, crowd_1.bin, and the log off (the reads, not the log, are
// under test), run with the stand-in's stress command: its summary line.
std::map<std::string, unsigned long> stressSummary(const std::string& name, const std::string& arguments,
                                                   std::string* errors) {
    GameFolder game("live-stress");
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    game.writeFile("kelmora/patches/sample.afs/crowd_1.bin", "first");
    game.writeFile("kelmora/kelmora.xml",
                   "<KELMORA><Configuration><Debug><Console>0</Console><Log>0</Log></Debug><Modules>" +
                       afsModule({"patches"}) + "</Modules></Configuration></KELMORA>");
    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs " + name + " 10000 3 1 " + arguments, {}, 120000);
    *errors = run.errors + run.output;
    if (!ranToTheEnd(run)) return {};
    return summaryFields(run.output, name);
}

// Every read one whole version or the archive's entry, and no handle left open.
void expectWholeReadsAndNoHandleLeft(const std::map<std::string, unsigned long>& summary, const std::string& errors) {
    ASSERT_FALSE(summary.empty()) << errors;
    EXPECT_EQ(summary.at("wrong"), 0u) << errors;
    EXPECT_GE(summary.at("reads"), 100u);
    EXPECT_EQ(summary.at("whole") + summary.at("archive"), summary.at("reads"));
    EXPECT_EQ(summary.at("held"), 0u) << "the file is open still";
    // Wine makes a few kernel objects of its own for contended threads and locks.
    EXPECT_LE(summary.at("handles-after"), summary.at("handles-before") + 8) << errors;
}

TEST(LiveStress, EveryReadIsOneWholeVersionOrTheArchivesEntryWhileTheFileIsSavedAgain) {
    std::string errors;
    const auto summary =
        stressSummary("rewrite-while-reading", "kelmora\\patches\\sample.afs\\crowd_1.bin", &errors);
    expectWholeReadsAndNoHandleLeft(summary, errors);
    if (summary.empty()) return;
    EXPECT_GE(summary.at("versions-read"), 10u) << "the reads followed the file's versions";
    EXPECT_GE(summary.at("versions"), 100u);
}

// Ten seconds of one program saving the replacement again and again, slowly in place (the
// C runtime's fopen "wb") and by a new file renamed over it in turn, while another renames
// the patch folder away and back and four game threads read the entry one at a time: every
// read is one whole version or the archive's entry, and no handle is left open afterwards.
TEST(LiveStress, EveryReadIsOneWholeVersionOrTheArchivesEntryWhileTheFileIsWrittenAndItsFolderMoves) {
    std::string errors;
    const auto summary = stressSummary("write-and-move-while-reading",
                                       "kelmora\\patches\\sample.afs\\crowd_1.bin kelmora\\patches", &errors);
    expectWholeReadsAndNoHandleLeft(summary, errors);
    if (summary.empty()) return;
    EXPECT_GE(summary.at("versions"), 50u) << "the writer saved";
    EXPECT_GE(summary.at("moves"), 20u) << "the folder moved";
}

} // namespace
