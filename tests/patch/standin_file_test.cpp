// standin.exe holds its host image in its file, as the game's executable holds its code:
// Windows' own mapping of the file shows the same sites and tables as this program's image
// filled at run time, and --host-bytes makes another build of it.
#include "startup/kelmora_modules.h"
#include "host_image.h"
#include "patch/patch_plan.h"
#include "patch/host.h"
#include "patch_test_support.h"
#include "support/game_folder.h"
#include "support/host_address_text.h"
#include "support/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stretch {
    const char* name;
    host::Address address;
    std::uint32_t length;
};

// Every place of every module's plan (the import entry aside, which the executable's import
// table holds), and the archive object table that the load hook fills.
std::vector<Stretch> imageStretches() {
    std::vector<Stretch> stretches;
    for (const KelmoraModule& module : kelmoraModules)
        for (const PatchPlace& place : module.plan())
            if (place.kind != PlaceKind::ImportEntry) stretches.push_back({module.name, place.address, place.length});
    stretches.push_back({"archive object table", HOST_ARCHIVE_OBJECT_TABLE, 4 * HOST_ARCHIVE_OBJECT_COUNT});
    return stretches;
}

TEST(StandinFile, WindowsMapsTheSitesAndTablesFromTheFileAsTheImageIsFilled) {
    // Mapped as an image (sections at their places, uninitialised tails as zeros) but not
    // run and not at its base, since this program's own image lies there.
    const HMODULE mapped = LoadLibraryExA(testpaths::standinExe().c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(mapped, nullptr) << GetLastError();
    // The handle of an image resource mapping carries flag bits in its low bits.
    const auto* base = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(mapped) & ~0xFFFFu);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const host::Address imageBase = nt->OptionalHeader.ImageBase;

    standin::resetHostImage();
    for (const Stretch& stretch : imageStretches()) {
        SCOPED_TRACE(stretch.name);
        const std::vector<std::uint8_t> inFile(base + (stretch.address - imageBase),
                                               base + (stretch.address - imageBase) + stretch.length);
        EXPECT_EQ(patchtest::hex(inFile), patchtest::hex(patchtest::bytesAt(stretch.address, stretch.length)))
            << std::hex << stretch.address;
    }
    FreeLibrary(mapped);
}

TEST(StandinFile, TheLinkedProgramsFileHoldsNoneOfTheImage) {
    // The file as the linker wrote it: its code pages are int3, so the image really comes
    // from standin.exe's writing of it.
    const std::string linked = testpaths::buildDir() + "/standin-linked.exe";
    const HMODULE mapped = LoadLibraryExA(linked.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(mapped, nullptr) << GetLastError();
    const auto* base = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(mapped) & ~0xFFFFu);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const std::uint8_t* site = base + (HOST_LOAD_AFS_SITE - nt->OptionalHeader.ImageBase);
    EXPECT_EQ(patchtest::hex(std::vector<std::uint8_t>(site, site + 7)), "CC CC CC CC CC CC CC");
    FreeLibrary(mapped);
}

std::string dumpLine(const GameFolder::Run& run) {
    const std::size_t at = run.output.find("dump\t");
    if (at == std::string::npos) return std::string();
    std::string line = run.output.substr(at + 5);
    return line.substr(0, line.find_first_of("\r\n"));
}

struct HostBytesCase {
    const char* name;
    std::string arguments;
    std::string dump;    // the dump command's address and length
    const char* dumped;  // its bytes, as dump prints them
};

TEST(StandinFile, HostBytesAreInPlaceBeforeTheCommandsRun) {
    const std::string loadSite = hostAddressText(HOST_LOAD_AFS_SITE);
    const std::string musicTable = hostAddressText(HOST_MUSIC_TABLE);
    // The load site's second byte, its address written without "0x".
    const std::string secondByteBare = hostAddressText(HOST_LOAD_AFS_SITE + 1).substr(2);
    const HostBytesCase cases[] = {
        {"spaced bytes", "--host-bytes " + loadSite + " \"90 91 92\"", loadSite + " 7", "9091926018a201"},
        {"packed bytes", "--host-bytes " + secondByteBare + " ABCD", loadSite + " 7", "89abcd6018a201"},
        {"two changes, the later wins", "--host-bytes " + loadSite + " 11 --host-bytes " + loadSite + " 2233",
         loadSite + " 7", "22339d6018a201"},
        {"a table", "--host-bytes " + musicTable + " FFFF", musicTable + " 4", "ffff4d80"},
    };
    GameFolder game("host-bytes");
    for (const HostBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GameFolder::Run run =
            game.run("--no-plugin " + c.arguments + " dump " + c.dump);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(dumpLine(run), c.dumped) << run.output;
    }
}

TEST(StandinFile, BadHostBytesStopTheGameBeforeThePlugInLoads) {
    const std::string loadSite = hostAddressText(HOST_LOAD_AFS_SITE);
    const struct {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"--host-bytes " + loadSite, 64},
        {"--host-bytes " + loadSite + " 9", 64},
        {"--host-bytes " + loadSite + " XY", 64},
        {"--host-bytes zz 90", 64},
        {"--host-bytes 0x10 90", 2},  // no host memory there
    };
    GameFolder game("bad-host-bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const GameFolder::Run run = game.run(c.arguments + " sites");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_EQ(run.output.find(hostAddressText(HOST_READ_ISSUE_SITE)), std::string::npos) << "no command ran";
        EXPECT_FALSE(game.exists("kelmora/log.txt"));
    }
}

} // namespace
