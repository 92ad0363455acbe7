// Ten seconds of a replacement saved again and again at random sizes while four game
// threads read its entry the way the game's loader does, one read at a time, with the real
// plug-in (the stand-in's rewrite-while-reading command): every read is one whole version
// of the file or the archive's entry, and no handle is left open afterwards.
#include "hostile_game.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace hostile;

namespace {

std::map<std::string, unsigned long> summaryOf(const std::string& output,
                                               const std::string& name = "rewrite-while-reading") {
    std::map<std::string, unsigned long> fields;
    const std::size_t at = output.find(name + "\t");
    if (at == std::string::npos) return fields;
    std::istringstream line(withoutCarriageReturns(output.substr(at, output.find('\n', at) - at)));
    std::string field;
    std::getline(line, field, '\t');
    while (std::getline(line, field, '\t')) {
        const std::size_t equals = field.find('=');
        fields[field.substr(0, equals)] = std::stoul(field.substr(equals + 1));
    }
    return fields;
}

TEST(LiveStress, EveryReadIsOneWholeVersionOrTheArchivesEntryWhileTheFileIsSavedAgain) {
    GameFolder game("live-stress");
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    game.writeFile("kelmora/patches/sample.afs/crowd_1.bin", "first");
    // The log off: the reads, not the log, are under test.
    game.writeFile("kelmora/kelmora.xml",
                   "<KELMORA><Configuration><Debug><Console>0</Console><Log>0</Log></Debug><Modules>" +
                       afsModule({"patches"}) + "</Modules></Configuration></KELMORA>");
    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs rewrite-while-reading 10000 3 1 "
                                         "kelmora\\patches\\sample.afs\\crowd_1.bin",
                                         {}, 120000);
    ASSERT_TRUE(ranToTheEnd(run)) << run.errors;
    const auto summary = summaryOf(run.output);
    ASSERT_FALSE(summary.empty()) << run.output;
    EXPECT_EQ(summary.at("wrong"), 0u) << run.errors;
    EXPECT_GE(summary.at("reads"), 100u);
    EXPECT_EQ(summary.at("whole") + summary.at("archive"), summary.at("reads"));
    EXPECT_GE(summary.at("versions-read"), 10u) << "the reads followed the file's versions";
    EXPECT_GE(summary.at("versions"), 100u);
    EXPECT_EQ(summary.at("held"), 0u) << "the file is open still";
    // Wine makes a few kernel objects of its own for contended threads and locks.
    EXPECT_LE(summary.at("handles-after"), summary.at("handles-before") + 8) << run.output;
}

// Ten seconds of one program saving the replacement again and again, slowly in place (the
// C runtime's fopen "wb") and by a new file renamed over it in turn, while another renames
// the patch folder away and back and four game threads read the entry one at a time: every
// read is one whole version or the archive's entry, and no handle is left open afterwards.
TEST(LiveStress, EveryReadIsOneWholeVersionOrTheArchivesEntryWhileTheFileIsWrittenAndItsFolderMoves) {
    GameFolder game("live-stress-move");
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    game.writeFile("kelmora/patches/sample.afs/crowd_1.bin", "first");
    game.writeFile("kelmora/kelmora.xml",
                   "<KELMORA><Configuration><Debug><Console>0</Console><Log>0</Log></Debug><Modules>" +
                       afsModule({"patches"}) + "</Modules></Configuration></KELMORA>");
    const GameFolder::Run run = game.run("load-archive 3 img\\sample.afs write-and-move-while-reading 10000 3 1 "
                                         "kelmora\\patches\\sample.afs\\crowd_1.bin kelmora\\patches",
                                         {}, 120000);
    ASSERT_TRUE(ranToTheEnd(run)) << run.errors;
    const auto summary = summaryOf(run.output, "write-and-move-while-reading");
    ASSERT_FALSE(summary.empty()) << run.output;
    EXPECT_EQ(summary.at("wrong"), 0u) << run.errors;
    EXPECT_GE(summary.at("reads"), 100u);
    EXPECT_EQ(summary.at("whole") + summary.at("archive"), summary.at("reads"));
    EXPECT_GE(summary.at("versions"), 50u) << "the writer saved";
    EXPECT_GE(summary.at("moves"), 20u) << "the folder moved";
    EXPECT_EQ(summary.at("held"), 0u) << "the file is open still";
    // Wine makes a few kernel objects of its own for contended threads and locks.
    EXPECT_LE(summary.at("handles-after"), summary.at("handles-before") + 8) << run.output;
}

} // namespace
