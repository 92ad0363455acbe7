// The launcher's look at a file's headers before it starts anything.
#include "image_kind.h"
#include "launcher_game.h"
#include "support/game_folder.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher::ImageKind;

// Takes the bytes by value, so every case starts from the same unchanged program; the offset must
// lie inside them.
std::string withField(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

TEST(LauncherImageKind, TellsProgramsLibrariesAndWhatCannotRun) {
    const std::string program = launchertest::fileBytes(testpaths::standinExe());
    const std::size_t pe = static_cast<unsigned char>(program[0x3C]) |
                           static_cast<unsigned char>(program[0x3D]) << 8;
    struct Case {
        const char* name;
        std::string bytes;
        ImageKind kind;
    };
    const Case cases[] = {
        {"standin.exe", program, ImageKind::Program32},
        {"kelmora.dll", launchertest::fileBytes(testpaths::pluginDll()), ImageKind::Library32},
        {"missing-import.dll", launchertest::dllWithMissingImport(), ImageKind::Library32},
        {"x64.exe", launchertest::sixtyFourBitImage(), ImageKind::Pe64},
        {"dotnet.exe", launchertest::dotNetImage(), ImageKind::DotNetProgram},
        {"arm.exe", withField(withField(program, pe + 4, '\xC4'), pe + 5, '\x01'), ImageKind::OtherMachine},
        {"text.exe", "This is a text file, not a program.\r\n", ImageKind::NotPe},
        {"empty.exe", "", ImageKind::NotPe},
        {"mz-only.exe", "MZ", ImageKind::NotPe},
        {"headers-cut.exe", program.substr(0, pe + 10), ImageKind::NotPe},
        {"no-pe-signature.exe", withField(program, pe, 'X'), ImageKind::NotPe},
        {"pe-beyond-end.exe", withField(program.substr(0, 0x40), 0x3D, '\x7F'), ImageKind::NotPe},
        {"bad-magic.exe", withField(program, pe + 4 + 20, '\x07'), ImageKind::NotPe},
    };
    GameFolder folder("image-kind");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile(c.name, c.bytes);
        EXPECT_EQ(launcher::imageKindOf(folder.pathOf(c.name)), c.kind);
    }
    EXPECT_EQ(launcher::imageKindOf(folder.pathOf("absent.exe")), ImageKind::Missing);
    folder.makeFolder("folder.exe");
    EXPECT_EQ(launcher::imageKindOf(folder.pathOf("folder.exe")), ImageKind::Missing);
}

} // namespace
