// The release's one version number, written once in CMakeLists.txt, against every place a
// player or a modder reads it: the plug-in's banner (the log's first line), the checker, the
// launcher's --version, the version resources of the three programs, the guide and the
// change list.
#include "kelmora_version.h"
#include "support/game_folder.h"
#include "support/paths.h"
#include "support/text_lines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number as CMakeLists.txt writes it: project(kelmora VERSION a.b.c.d ...).
std::string writtenVersion() {
    const std::string lists = readWhole(testpaths::sourceDir() + "/CMakeLists.txt");
    std::smatch found;
    if (!std::regex_search(lists, found, std::regex(R"(project\(kelmora VERSION ([0-9]+(\.[0-9]+){3}) )")))
        return {};
    return found[1];
}

// The fixed version of a file's version resource and its ProductVersion and FileVersion
// texts, "a.b.c.d" each; empty when it has none.
struct ResourceVersion {
    std::string fixed, product, file;
};

std::string resourceText(const std::vector<char>& data, const char* name) {
    char* text = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) || !text) return {};
    return std::string(text);
}

ResourceVersion resourceVersion(const std::string& path) {
    ResourceVersion version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return version;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return version;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        fixed->dwSignature == 0xFEEF04BD && fixed->dwFileVersionMS == fixed->dwProductVersionMS &&
        fixed->dwFileVersionLS == fixed->dwProductVersionLS)
        version.fixed = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionLS));
    version.product = resourceText(data, "ProductVersion");
    version.file = resourceText(data, "FileVersion");
    return version;
}

std::string firstLine(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    return lines.empty() ? std::string() : lines[0];
}

} // namespace

TEST(Version, TheBuildTakesTheOneWrittenInCMakeLists) {
    const std::string version = writtenVersion();
    ASSERT_FALSE(version.empty()) << "no project(kelmora VERSION a.b.c.d) in CMakeLists.txt";
    EXPECT_EQ(std::string(KELMORA_VERSION_TEXT), version);
}

TEST(Version, EveryProgramShowsIt) {
    const std::string version = writtenVersion();
    ASSERT_FALSE(version.empty());
    GameFolder game("version");
    game.writeFile("kelmora/kelmora.xml",
                   "<KELMORA><Configuration><Debug><Log>1</Log></Debug></Configuration></KELMORA>");
    game.writeFile("kelmora-check.exe", readWhole(testpaths::checkerExe()));
    game.writeFile("kelmora-run.exe", readWhole(testpaths::launcherExe()));

    // The banner, in its own form, is the log's first line.
    const GameFolder::Run started = game.run("");
    ASSERT_EQ(started.exitCode, 0) << started.errors;
    EXPECT_EQ(firstLine(game.readFile("kelmora/log.txt")),
              "kelmora " + version + " - the game changed in memory, its files untouched");

    const struct {
        const char* program;
        const char* arguments;
        std::string expected;  // the first line of its output
    } programs[] = {
        {"kelmora-check.exe", "", "kelmora-check " + version},
        {"kelmora-check.exe", "--version", "kelmora-check " + version},
        {"kelmora-run.exe", "--version", "kelmora-run " + version},
    };
    for (const auto& program : programs) {
        const GameFolder::Run run = game.runProgram(program.program, program.arguments);
        EXPECT_EQ(firstLine(run.output), program.expected) << program.program << " " << program.arguments;
    }
}

TEST(Version, EveryProgramsFilePropertiesCarryIt) {
    const std::string version = writtenVersion();
    ASSERT_FALSE(version.empty());
    for (const std::string& path : {testpaths::pluginDll(), testpaths::checkerExe(), testpaths::launcherExe()}) {
        const ResourceVersion found = resourceVersion(path);
        EXPECT_EQ(found.fixed, version) << path;
        EXPECT_EQ(found.product, version) << path;
        EXPECT_EQ(found.file, version) << path;
    }
}

TEST(Version, TheGuideAndTheChangeListNameIt) {
    const std::string version = writtenVersion();
    ASSERT_FALSE(version.empty());
    // The change list's first entry is this version's; the entries after it are the
    // earlier releases.
    const std::string changes = readWhole(testpaths::sourceDir() + "/CHANGES.md");
    std::vector<std::string> releases;
    const std::regex entry(R"(\n## ([0-9]+(\.[0-9]+){3}))");
    for (auto it = std::sregex_iterator(changes.begin(), changes.end(), entry); it != std::sregex_iterator(); ++it)
        releases.push_back((*it)[1]);
    ASSERT_FALSE(releases.empty()) << "no ## a.b.c.d heading in CHANGES.md";
    EXPECT_EQ(releases[0], version);

    const std::string guide = readWhole(testpaths::sourceDir() + "/docs/user-guide.md");
    EXPECT_NE(guide.find("This guide is for version " + version + "."), std::string::npos);
    // Any other version the guide names is an earlier release of the change list.
    const std::regex named(R"(\b[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+\b)");
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), named); it != std::sregex_iterator(); ++it)
        EXPECT_NE(std::find(releases.begin(), releases.end(), it->str()), releases.end())
            << "the guide names " << it->str() << ", which is no release of CHANGES.md";
}
