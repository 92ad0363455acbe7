// The executable check on files built here: a PE32 image whose sections hold the expected
// code at the game's addresses, then the same image with a byte changed, cut short, not an
// image at all, or without the bytes of a site.
#include "core/temp_folder.h"
#include "tools/executable_check.h"
#include "patch/host.h"
#include "support/host_address_text.h"
#include "support/game_pages.h"
#include "startup/kelmora_modules.h"
#include "patch/host_code.h"
#include "patch/patch_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testpages::Bytes;
using testpages::gamePages;
using testpages::kPage;
using testpages::put16;
using testpages::put32;
// The section table stores page addresses relative to this base, so the pages given to buildImage
// must lie at or above it; a lower one would wrap round in the unsigned subtraction.
constexpr std::uint32_t kImageBase = 0x400000;
// Space kept for the headers ahead of the first section's bytes. The section table starts at 0x138
// and takes 40 bytes an entry, so 17 whole entries fit; with more, the table would run into the
// first page's bytes.
constexpr std::uint32_t kHeaderBytes = 0x400;

// The file's bytes, with the offset at which each page's bytes start. A page built without file
// bytes gets no entry, so filePosition throws for an address in it.
struct Image {
    Bytes file;
    std::map<std::uint32_t, std::uint32_t> filePositionOfPage;
};

// A PE32 file: one section per page; a page in uninitialised holds no file bytes.
Image buildImage(const std::map<std::uint32_t, Bytes>& pages, std::uint32_t uninitialised = 0) {
    Image image;
    Bytes& file = image.file;
    file.assign(kHeaderBytes, 0);
    put16(file, 0, 0x5A4D);
    // The DOS header's field at 0x3C says where the PE signature stands. The bad-file cases change
    // bytes at 0x41, 0x44 and 0x58 directly, so they depend on this offset staying 0x40.
    put32(file, 0x3C, 0x40);
    put32(file, 0x40, 0x00004550);
    // The file header follows the four signature bytes, and the optional header follows its 20
    // bytes, at 0x58.
    const std::size_t header = 0x44, optional = header + 20;
    put16(file, header, 0x14C);
    put16(file, header + 2, static_cast<std::uint32_t>(pages.size()));
    // The optional header's size, which tells a reader where the section table begins; it must
    // agree with the 224 added to find the first section entry below.
    put16(file, header + 16, 224);
    put16(file, optional, 0x10B);
    put32(file, optional + 28, kImageBase);
    // Size of the image in memory: from the base to the end of the highest page, which is the
    // map's last key. Without pages it is still one page rather than zero.
    put32(file, optional + 56, pages.empty() ? kPage : pages.rbegin()->first + kPage - kImageBase);
    std::size_t section = optional + 224;
    for (const auto& [address, bytes] : pages) {
        // The default of 0 stands for no page at all, since no page above the image base has that
        // address.
        const bool hasBytes = address != uninitialised;
        put32(file, section + 8, kPage);
        put32(file, section + 12, address - kImageBase);
        put32(file, section + 16, hasBytes ? kPage : 0);
        // The bytes are appended further down, so the file's size at this moment is the offset
        // where they will start. Taking it after the insert would point past them.
        put32(file, section + 20, hasBytes ? static_cast<std::uint32_t>(file.size()) : 0);
        if (hasBytes) {
            image.filePositionOfPage[address] = static_cast<std::uint32_t>(file.size());
            // The section entry promises kPage bytes whatever the vector holds, so each page
            // passed in must be exactly that long.
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        section += 40;
    }
    return image;
}

// Splits an address into its page, looked up in the map, and its offset within the page, which is
// the same in the file. The masks need kPage to be a power of two.
std::uint32_t filePosition(const Image& image, std::uint32_t address) {
    return image.filePositionOfPage.at(address & ~(kPage - 1)) + (address & (kPage - 1));
}

class ExecutableCheckTest : public ::testing::Test {
protected:
    // The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
    // closed before the path is handed to the checker. A second write under the same name replaces
    // the first, which the loops over cases rely on.
    std::string write(const Bytes& bytes, const char* name = "game.exe") {
        const std::string path = folder_.path() + "\\" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    TempFolder folder_;
};

TEST_F(ExecutableCheckTest, AnImageHoldingTheExpectedCodeIsTheBuild) {
    const ExecutableVerdict verdict = checkExecutableFile(write(buildImage(gamePages()).file));
    ASSERT_TRUE(verdict.comparable) << verdict.problem;
    // Stops the test before the indexing below. The order fixed here, the archive module at 0 and
    // the exhibition module at 1, is what the other tests index by.
    ASSERT_EQ(verdict.modules.size(), 2u);
    EXPECT_TRUE(verdict.allMatch());
    EXPECT_EQ(verdict.modules[0].line(), "AFSPatch: the game's code is the build kelmora is made for");
    EXPECT_EQ(verdict.modules[1].line(),
              "ExhibitionCategorySelector: the game's code is the build kelmora is made for");
}

struct ChangedByte {
    const char* name;
    std::uint32_t address;
    std::uint8_t value;
    std::size_t module;  // the module that refuses
    // The start of the compared place, not the changed byte: a change at offset 6 of the load site
    // is still reported at the load site.
    std::uint32_t site;
    const char* found;
    bool patchedByAnother;
};

// In the jump case only the first byte is replaced. The four bytes after it, 8C BE 1C 01, stay as
// they were and now read as the displacement 0x011CBE8C, which is enough for the place to count as
// patched by another program. The other two cases change an operand byte, so they are plain
// differences.
const ChangedByte changedBytes[] = {
    {"one byte off at the load site", HOST_LOAD_AFS_SITE + 6, 0x02, 0, HOST_LOAD_AFS_SITE,
     "89 34 9D 60 18 A2 02", false},
    {"a jump already at the entry size site", HOST_ENTRY_SIZE_SITE, 0xE9, 0, HOST_ENTRY_SIZE_SITE,
     "E9 8C BE 1C 01 00 00", true},
    {"a changed byte at the capture site", HOST_CAPTURE_SITE + 1, 0x05, 1, HOST_CAPTURE_SITE,
     "2D 05 10 00 00", false},
};

TEST_F(ExecutableCheckTest, AChangedByteNamesItsSiteAndOnlyItsModuleRefuses) {
    for (const ChangedByte& c : changedBytes) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one change is judged at a time.
        Image image = buildImage(gamePages());
        image.file[filePosition(image, c.address)] = c.value;
        const ExecutableVerdict verdict = checkExecutableFile(write(image.file));
        ASSERT_TRUE(verdict.comparable) << verdict.problem;
        EXPECT_FALSE(verdict.allMatch());
        const ModuleCodeVerdict& refusing = verdict.modules[c.module];
        EXPECT_FALSE(refusing.matches);
        EXPECT_EQ(refusing.mismatch.site, c.site);
        EXPECT_EQ(formatBytes(refusing.mismatch.found, refusing.mismatch.length), c.found);
        EXPECT_EQ(refusing.mismatch.patchedByAnother(), c.patchedByAnother);
        const std::string line = refusing.line();
        EXPECT_NE(line.find(std::string("is ") + c.found), std::string::npos) << line;
        EXPECT_NE(line.find("kelmora will patch nothing"), std::string::npos) << line;
        // Picks the other module by arithmetic, which holds only while there are exactly two.
        EXPECT_TRUE(verdict.modules[1 - c.module].matches) << "the other module is not concerned";
    }
}

// Another program's jump at the places whose code kelmora does not know in full: the
// exhibition module refuses, as the plug-in does in memory.
TEST_F(ExecutableCheckTest, AJumpOutOfTheImageAtAPlaceNotKnownInFullRefusesTheModule) {
    const struct {
        std::uint32_t place;
        const char* leadsTo;
    } cases[] = {{HOST_LEAGUE_LIST_SITE, "0x4530C2CA"},
                 {HOST_NATION_LIST_SITE, "0x4530C389"},
                 {HOST_MODE_SITE, "0x448AC128"},
                 {HOST_EXHIBITION_NOP_RANGE, "0x44B8366E"}};
    // A near jump with the displacement 0x44332211, low byte first, counted from the end of the
    // five-byte instruction. The target is therefore place + 5 + 0x44332211: 0x4530C2CA for the
    // league list means a place at 0xFDA0B4.
    const std::uint8_t jump[] = {0xE9, 0x11, 0x22, 0x33, 0x44};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leadsTo);
        Image image = buildImage(gamePages());
        // Only the first byte's position is looked up, so the five bytes must lie within one page.
        std::memcpy(&image.file[filePosition(image, c.place)], jump, sizeof jump);
        const ExecutableVerdict verdict = checkExecutableFile(write(image.file));
        ASSERT_TRUE(verdict.comparable) << verdict.problem;
        EXPECT_TRUE(verdict.modules[0].matches) << "the archive module is not concerned";
        const ModuleCodeVerdict& exhibition = verdict.modules[1];
        EXPECT_FALSE(exhibition.matches);
        EXPECT_EQ(exhibition.mismatch.site, c.place);
        EXPECT_TRUE(exhibition.mismatch.patchedByAnother());
        EXPECT_NE(exhibition.line().find(std::string("is E9 11 22 33 44, a jump or call to ") + c.leadsTo +
                                         " outside the game's image (another program has already patched "
                                         "this place); kelmora will patch nothing"),
                  std::string::npos)
            << exhibition.line();
    }
}

TEST_F(ExecutableCheckTest, ThePlacesComparedOnlySoFarAreNamed) {
    const ExecutableVerdict verdict = checkExecutableFile(write(buildImage(gamePages()).file));
    ASSERT_EQ(verdict.modules.size(), 2u);
    EXPECT_EQ(verdict.modules[0].lookedAtOnly(), "") << "every archive place is known in full";
    // The order of the places is part of the expected text and is not that of their addresses: the
    // nation list comes first, although the league list lies lower.
    EXPECT_EQ(verdict.modules[1].lookedAtOnly(),
              "ExhibitionCategorySelector: " + hostAddressText(HOST_NATION_LIST_SITE) + ", " +
                  hostAddressText(HOST_LEAGUE_LIST_SITE) + ", " + hostAddressText(HOST_MODE_SITE) + " and " +
                  hostAddressText(HOST_EXHIBITION_NOP_RANGE) +
                  " compared only this far: no other program's jump or call there (kelmora does not know the "
                  "game's code there in full)");
}

TEST_F(ExecutableCheckTest, TheOtherEncodingOfTheRegisterMoveIsTheBuild) {
    Image image = buildImage(gamePages());
    // 8B CF and 89 F9 both encode mov ecx, edi. The two bytes have to change together, since
    // either one alone would make a different instruction.
    image.file[filePosition(image, HOST_CLOSE_EVENT_SITE + 9)] = 0x8B;
    image.file[filePosition(image, HOST_CLOSE_EVENT_SITE + 10)] = 0xCF;
    image.file[filePosition(image, HOST_OPEN_EVENT_SITE + 10)] = 0x5C;  // an import slot of another build
    EXPECT_TRUE(checkExecutableFile(write(image.file)).allMatch());
}

TEST_F(ExecutableCheckTest, ASiteWithoutFileBytesDiffersWithItsReason) {
    std::map<std::uint32_t, Bytes> pages = gamePages();
    const std::uint32_t capturePage = HOST_CAPTURE_SITE & ~(kPage - 1);
    {
        SCOPED_TRACE("an uninitialised section");
        // The section is still listed in the table, but with a raw size of zero: the address
        // belongs to the image and yet has nothing in the file to compare. The archive module must
        // still match, so none of its sites may depend on this page.
        const ExecutableVerdict verdict = checkExecutableFile(write(buildImage(pages, capturePage).file));
        ASSERT_TRUE(verdict.comparable);
        EXPECT_TRUE(verdict.modules[0].matches);
        EXPECT_FALSE(verdict.modules[1].matches);
        EXPECT_NE(verdict.modules[1].line().find("holds no code at " + hostAddressText(HOST_CAPTURE_SITE)),
                  std::string::npos)
            << verdict.modules[1].line();
    }
    {
        SCOPED_TRACE("no section at the address");
        // Changes the shared map, so this block has to come after the one that still needs the
        // page.
        pages.erase(capturePage);
        const ExecutableVerdict verdict = checkExecutableFile(write(buildImage(pages).file));
        ASSERT_TRUE(verdict.comparable);
        EXPECT_FALSE(verdict.modules[1].matches);
        EXPECT_NE(verdict.modules[1].line().find("no section holds that address"), std::string::npos)
            << verdict.modules[1].line();
    }
}

struct BadFile {
    const char* name;
    // Damages an intact image in place, so each case departs from a good file in one respect.
    std::function<void(Bytes&)> spoil;
    const char* problem;
};

TEST_F(ExecutableCheckTest, FilesThatAreNoWholePe32ImageGetAClearProblem) {
    // The offsets are those laid down by buildImage: 0x41 is the E of the signature, 0x44 the
    // machine, 0x58 the optional header's magic. A cut to kHeaderBytes leaves the headers whole,
    // with sections that point past the end of the file.
    const BadFile cases[] = {
        {"empty", [](Bytes& file) { file.clear(); }, "is not a PE32 image"},
        {"a text file", [](Bytes& file) { file.assign({'h', 'e', 'l', 'l', 'o'}); }, "is not a PE32 image"},
        {"no MZ", [](Bytes& file) { file[0] = 'X'; }, "no MZ header"},
        {"no PE signature", [](Bytes& file) { file[0x41] = 'X'; }, "no PE signature"},
        {"PE header past the end", [](Bytes& file) { put32(file, 0x3C, 0x7FFFFFF0); }, "is truncated"},
        {"another machine", [](Bytes& file) { put16(file, 0x44, 0x8664); }, "32-bit x86"},
        {"a 64-bit optional header", [](Bytes& file) { put16(file, 0x58, 0x20B); }, "not the 32-bit one"},
        {"cut inside the sections", [](Bytes& file) { file.resize(file.size() - 100); }, "is truncated"},
        {"cut after the headers", [](Bytes& file) { file.resize(kHeaderBytes); }, "is truncated"},
        {"cut inside the section table", [](Bytes& file) { file.resize(0x110); }, "is truncated"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = buildImage(gamePages()).file;
        c.spoil(file);
        const ExecutableVerdict verdict = checkExecutableFile(write(file));
        EXPECT_FALSE(verdict.comparable);
        // A file that could not be compared must not pass as matching, even for a caller that asks
        // only allMatch.
        EXPECT_FALSE(verdict.allMatch());
        EXPECT_NE(verdict.problem.find(c.problem), std::string::npos) << verdict.problem;
    }
    const ExecutableVerdict missing = checkExecutableFile(folder_.path() + "\\missing.exe");
    EXPECT_FALSE(missing.comparable);
    EXPECT_EQ(missing.problem, "cannot be opened");
}

TEST_F(ExecutableCheckTest, TheGameExecutablesOfAFolderAreTheOnesHoldingCodeAtTheSites) {
    const std::string game = write(buildImage(gamePages()).file, "pes2010.exe");
    Image otherBuild = buildImage(gamePages());
    // One differing byte at one site, the rest intact: the file is still listed, because the
    // search is for game executables of whatever build and not only for the expected one.
    otherBuild.file[filePosition(otherBuild, HOST_LOAD_AFS_SITE)] = 0x90;
    const std::string other = write(otherBuild.file, "another build.exe");
    // Sections at the game's addresses without file bytes, as the checker's own image.
    const std::uint32_t capturePage = HOST_CAPTURE_SITE & ~(kPage - 1);
    // One page of zeros serves two files: first as a section without file bytes, then with them.
    // Neither has a section at the archive module's sites.
    std::map<std::uint32_t, Bytes> onePage = {{capturePage, Bytes(kPage, 0)}};
    write(buildImage(onePage, capturePage).file, "kelmora-check.exe");
    // File bytes at the exhibition sites only: a large program, not the game.
    write(buildImage(onePage).file, "large tool.exe");
    write({'M', 'Z'}, "settings.exe");
    // A complete image under another extension, to show that the content alone does not get a file
    // listed.
    write(buildImage(gamePages()).file, "pes2010.dat");
    // The expected order is by name, not by writing: "another build.exe" was written second and
    // comes first.
    EXPECT_EQ(findGameExecutables(folder_.path()), (std::vector<std::string>{other, game}));
}

} // namespace
