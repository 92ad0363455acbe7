// PathBuffer: the path operations on the shell helpers and the 259-byte rule.
#include "core/path_buffer.h"

#include "support/paths.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Makes a std::string of the text, so that EXPECT_EQ compares characters and not pointers.
std::string textOf(const PathBuffer& path) { return path.text(); }

TEST(PathBufferJoin, PutsExactlyOneBackslashBetweenTheParts) {
    // The backslash may come from the path, from the part, from both or from neither, and the
    // result has one. An empty part adds none, and a forward slash inside the part is kept as it
    // is.
    const struct {
        const char* path;
        const char* part;
        const char* joined;
    } cases[] = {
        {"C:\\Games\\Game", "kelmora", "C:\\Games\\Game\\kelmora"},
        {"C:\\Games\\Game\\", "kelmora", "C:\\Games\\Game\\kelmora"},
        {"C:\\Games\\Game", "\\kelmora", "C:\\Games\\Game\\kelmora"},
        {"C:\\Games\\Game", "", "C:\\Games\\Game"},
        {"C:\\Games\\Game", "data/music.xml", "C:\\Games\\Game\\data/music.xml"},
        {"patches", "sample.afs", "patches\\sample.afs"},
        {"C:\\", "img", "C:\\img"},
    };
    for (const auto& c : cases) {
        const PathBuffer path(c.path);
        EXPECT_EQ(textOf(path.join(c.part)), c.joined) << c.path << " + " << c.part;
        EXPECT_EQ(textOf(path), c.path) << "join leaves its object unchanged";
    }
}

TEST(PathBufferJoinLimit, AResultOf259BytesFitsWhole) {
    const std::string folder = "C:\\" + std::string(200, 'f');
    // The folder has 3 + 200 = 203 bytes, which leaves 259 - 203 - 1 = 55 for the part.
    const std::string part(PathBuffer::maxLength - folder.size() - 1, 'p');
    const PathBuffer joined = PathBuffer(folder.c_str()).join(part.c_str());
    EXPECT_EQ(textOf(joined), folder + "\\" + part);
    EXPECT_EQ(std::strlen(joined.text()), PathBuffer::maxLength);
}

// The separator is counted only where the shell helper writes one: a path that ends in a
// backslash, or a part that starts with one, still gives a result of 259 bytes whole.
TEST(PathBufferJoinLimit, AResultOf259BytesFitsWholeWhereverTheBackslashComesFrom) {
    const std::string folder = "C:\\" + std::string(200, 'f');
    // rest is 259 - 203 = 56, the room for one backslash and 55 other bytes. In the last row both
    // sides bring a backslash: 204 + 56 = 260 bytes go in, yet 259 come out because the two become
    // one. A check on the plain sum of the lengths would reject that row.
    const std::size_t rest = PathBuffer::maxLength - folder.size();
    const struct {
        std::string path;
        std::string part;
    } cases[] = {
        {folder, std::string(rest - 1, 'p')},
        {folder + "\\", std::string(rest - 1, 'p')},
        {folder, "\\" + std::string(rest - 1, 'p')},
        {folder + "\\", "\\" + std::string(rest - 1, 'p')},
    };
    const std::string whole = folder + "\\" + std::string(rest - 1, 'p');
    ASSERT_EQ(whole.size(), PathBuffer::maxLength);
    for (const auto& c : cases) {
        const PathBuffer joined = PathBuffer(c.path.c_str()).join(c.part.c_str());
        EXPECT_EQ(textOf(joined), whole) << c.path.size() << " + " << c.part.size() << " bytes";
    }
    // One byte more is too long whichever side holds the backslash.
    EXPECT_STREQ(PathBuffer((folder + "\\").c_str()).join(std::string(rest, 'p').c_str()).text(), "");
    // Here the part has 57 bytes with its own backslash, and 203 + 57 = 260.
    EXPECT_STREQ(PathBuffer(folder.c_str()).join(("\\" + std::string(rest, 'p')).c_str()).text(), "");
}

TEST(PathBufferJoinLimit, AResultBeyond259BytesIsTheEmptyText) {
    const std::string folder = "C:\\" + std::string(200, 'f');
    // 56 is the shortest part that fails: 203 + 1 + 56 = 260. Unlike the constructor and assign,
    // which cut long text, join gives up the whole result, so a shortened path cannot name some
    // other file. Callers can recognise the failure by the empty text, for which exists() is
    // false.
    for (std::size_t partLength : {56u, 57u, 100u, 300u, 5000u}) {
        const std::string part(partLength, 'p');
        const PathBuffer path(folder.c_str());
        const PathBuffer joined = path.join(part.c_str());
        EXPECT_STREQ(joined.text(), "") << "part of " << partLength << " bytes";
        EXPECT_FALSE(joined.exists());
        EXPECT_EQ(textOf(path), folder);
    }
}

TEST(PathBufferIsRelative, FollowsTheShellRule) {
    // A drive letter or a leading backslash makes a path not relative, even where Windows would
    // still complete it from the current state: "D:music.xml" depends on the current folder of
    // drive D, and "\\data\\music.xml" on the current drive. The empty text counts as relative,
    // which PluginConfig::resolvePath turns into the plug-in folder itself.
    const struct {
        const char* text;
        bool relative;
    } cases[] = {
        {"", true},
        {"music.xml", true},
        {"data\\music.xml", true},
        {"data/music.xml", true},
        {".\\music.xml", true},
        {"..\\music.xml", true},
        {"D:\\data\\music.xml", false},
        {"D:music.xml", false},
        {"\\data\\music.xml", false},
        {"\\\\server\\share\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathBuffer(c.text).isRelative(), c.relative) << c.text;
}

TEST(PathBufferParentFolder, RemovesTheLastComponentOfACopy) {
    // A trailing backslash counts as the last component, so "kelmora\\" loses just the backslash
    // and stays the same folder. The root keeps its backslash, and a bare file name has the empty
    // text as its parent.
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:\\Games\\Game\\game.exe", "C:\\Games\\Game"},
        {"C:\\Games\\Game\\kelmora\\", "C:\\Games\\Game\\kelmora"},
        {"C:\\Games", "C:\\"},
        {"game.exe", ""},
        {"patches\\sample.afs", "patches"},
    };
    for (const auto& c : cases) {
        const PathBuffer path(c.path);
        EXPECT_EQ(textOf(path.parentFolder()), c.parent) << c.path;
        EXPECT_EQ(textOf(path), c.path);
    }
}

TEST(PathBufferFileName, PointsIntoTheObjectsOwnText) {
    // A backslash at the very end does not start a new name, so "C:\\Games\\" gives "Games\\" and
    // not the empty text.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Games\\Game\\img\\sample.afs", "sample.afs"},
        {"sample.afs", "sample.afs"},
        {"img\\0_text.afs", "0_text.afs"},
        {"C:\\Games\\", "Games\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const PathBuffer path(c.path);
        const char* name = path.fileName();
        EXPECT_STREQ(name, c.name) << c.path;
        // The two bounds show that the result lies inside the object's text, at the furthest on
        // its terminator, as for the empty path. It is no copy: it is good only while the object
        // lives and its text is unchanged.
        EXPECT_GE(name, path.text());
        EXPECT_LE(name, path.text() + std::strlen(path.text()));
    }
}

TEST(PathBufferFileName, CanBeAssignedToItsOwnObject) {
    PathBuffer path("C:\\Games\\Game\\img\\sample.afs");
    // Source and target overlap here, since the name is the tail of the buffer being written.
    // assign has to cope with that: the ten bytes of "sample.afs" move to the front.
    path.assign(path.fileName());
    EXPECT_STREQ(path.text(), "sample.afs");
}

TEST(PathBufferLength, KeepsAtMost259Bytes) {
    // The lengths lie on both sides of the limit: 258 and 259 are kept whole, 260 and more are cut
    // to 259.
    for (std::size_t length : {0u, 1u, 258u, 259u, 260u, 261u, 1000u}) {
        const std::string text(length, 'x');
        const std::size_t kept = length < PathBuffer::maxLength ? length : PathBuffer::maxLength;
        const PathBuffer constructed(text.c_str());
        EXPECT_EQ(textOf(constructed), text.substr(0, kept)) << length << " bytes";
        // Starts with text in it, so that assigning zero bytes has something to clear.
        PathBuffer assigned("previous");
        assigned.assign(text.c_str());
        EXPECT_EQ(textOf(assigned), text.substr(0, kept)) << length << " bytes";
        const PathBuffer copied(constructed);
        EXPECT_EQ(textOf(copied), text.substr(0, kept));
    }
}

TEST(PathBufferLength, DefaultAndNullAreEmpty) {
    EXPECT_STREQ(PathBuffer().text(), "");
    EXPECT_STREQ(PathBuffer(nullptr).text(), "");
    PathBuffer path("x");
    // The cast gives the null pointer the type const char*, so this calls assign with a null text.
    path.assign(static_cast<const char*>(nullptr));
    EXPECT_STREQ(path.text(), "");
}

TEST(PathBufferExists, TellsFilesAndFoldersFromMissingNames) {
    TempFolder folder;
    const std::string file = folder.path() + "\\present.bin";
    folder.writeFile("present.bin", "x");
    EXPECT_TRUE(PathBuffer(folder.path().c_str()).exists());
    EXPECT_TRUE(PathBuffer(file.c_str()).exists());
    EXPECT_FALSE(PathBuffer((folder.path() + "\\missing.bin").c_str()).exists());
    EXPECT_FALSE(PathBuffer("").exists());
}

TEST(PathBufferProcess, ExeFolderIsTheFolderOfTheMainModule) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string expected = module;
    // Cuts at the last backslash and drops it too, so the expected folder has no trailing
    // backslash.
    expected.erase(expected.rfind('\\'));
    EXPECT_EQ(textOf(PathBuffer::exeFolder()), expected);
}

TEST(PathBufferProcess, SetsAndReadsTheCurrentDirectory) {
    TempFolder folder;
    const PathBuffer saved = PathBuffer::currentDirectory();
    // Checked before the directory is changed: with an empty saved path there would be nothing to
    // return to, and stopping here leaves the process where it was.
    ASSERT_STRNE(saved.text(), "");
    PathBuffer::setCurrentDirectory(PathBuffer(folder.path().c_str()));
    // Asks Windows directly, so the setter is checked without relying on the getter under test.
    char actual[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, actual);
    EXPECT_EQ(std::string(actual), folder.path());
    EXPECT_EQ(textOf(PathBuffer::currentDirectory()), folder.path());
    // The current directory belongs to the whole process, so later tests would inherit it. It is
    // put back before the temporary folder goes out of scope, because Windows does not remove a
    // folder that is a process's current directory.
    PathBuffer::setCurrentDirectory(saved);
    EXPECT_EQ(textOf(PathBuffer::currentDirectory()), textOf(saved));
}

// The double-byte cut needs a double-byte ANSI code page, which a Wine process takes from
// the locale of its Unix environment: the cases run in a second copy of this program,
// started through /usr/bin/env with a Japanese locale.
const char* const childEventVariable = "KELMORA_CODE_PAGE_932_EVENT";

// 0x82 is a lead byte and also a trail byte in code page 932: only a walk from the start
// tells which byte of "\x82\x82\x82..." begins a character.
struct CutCase {
    std::string text;
    // Bytes that remain under code page 932, where a cut may not split a character.
    std::size_t kept;
};

std::vector<CutCase> doubleByteCuts() {
    const std::string hiragana = "\x82\xA0";  // one double-byte character
    std::string pairs;
    // 129 pairs are 258 bytes. After one 'a' they end exactly at 259; after two, the last pair
    // would take bytes 259 and 260, so the text stops at 2 + 128 * 2 = 258.
    for (int i = 0; i < 129; ++i) pairs += "\x82\x82";
    return {
        {std::string(258, 'a') + hiragana, 258},        // its second byte would be the 260th
        {std::string(257, 'a') + hiragana, 259},        // fits whole
        {std::string(257, 'a') + hiragana + "b", 259},  // the single byte after it goes
        {"a" + pairs, 259},                             // exactly 259 bytes
        {"aa" + pairs, 258},                            // the last whole pair ends at 258
        {"aa" + pairs + pairs, 258},
        {std::string(259, 'a') + hiragana, 259},
    };
}

// In the child: check the cuts, print "cuts ok" or each mismatch, tell the parent, leave.
const bool isCodePage932Child = [] {
    // This runs while the program's globals are initialised, before main, so in the child no test
    // is started. A normal run lacks the variable and goes on with false.
    const char* eventName = std::getenv(childEventVariable);
    if (!eventName) return false;
    int failures = 0;
    // A wrong code page counts as a failure; otherwise the child might check the cuts under rules
    // that do not apply to them.
    if (GetACP() != 932) {
        std::printf("code page %u, not 932\n", GetACP());
        ++failures;
    }
    for (const CutCase& c : doubleByteCuts()) {
        const PathBuffer constructed(c.text.c_str());
        PathBuffer assigned;
        assigned.assign(c.text.c_str());
        // Checks both ways in, constructor and assign. The cast gives the two pointers one type,
        // which the braced list needs.
        for (const PathBuffer* path : {&constructed, static_cast<const PathBuffer*>(&assigned)}) {
            if (path->text() != c.text.substr(0, c.kept)) {
                std::printf("%u bytes: kept %u, not %u\n", unsigned(c.text.size()),
                            unsigned(std::strlen(path->text())), unsigned(c.kept));
                ++failures;
            }
        }
    }
    if (failures == 0) std::printf("cuts ok\n");
    // The flush must come before the event: the parent reads the report as soon as it is
    // signalled.
    std::fflush(stdout);
    if (HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName)) SetEvent(done);
    // Does not return, which keeps the child from going on to main. The parent judges by the
    // printed report and does not read this exit code.
    ExitProcess(failures == 0 ? 0 : 1);
}();

// Wine's Z: drive is the Unix root.
std::string unixPathOf(const std::string& windowsPath) {
    std::string path = windowsPath.substr(2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

TEST(PathBufferDoubleByte, CutsWholeCharactersUnderCodePage932) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string wineRun = testpaths::sourceDir() + "\\tools\\wine-run";
    ASSERT_EQ(std::string(exe).compare(0, 2, "Z:"), 0) << exe;
    ASSERT_EQ(wineRun.compare(0, 2, "Z:"), 0) << wineRun;

    TempFolder folder;
    // The process id keeps test programs that run at the same time from signalling each other's
    // event.
    const std::string eventName = "kelmora-code-page-932-" + std::to_string(GetCurrentProcessId());
    // Manual reset, not yet signalled: once the child has set it, it stays set, even if that
    // happens before the wait begins.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(done, nullptr);
    // TRUE makes the output handle inheritable; together with the TRUE passed to CreateProcessA
    // this lets the child write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(folder.pathOf("child.txt").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);

    // A Unix program started from Wine gives no process handle to wait on: the child
    // signals the event when it is done.
    std::string commandLine = "/usr/bin/env LC_ALL=ja_JP.UTF-8 " + std::string(childEventVariable) +
                              "=" + eventName + " \"" + unixPathOf(wineRun) + "\" \"" +
                              unixPathOf(exe) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA("Z:\\usr\\bin\\env", &commandLine[0], nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent's own copy is no longer needed, whether or not the start succeeded, so it is
    // closed before the assertion can leave the test.
    CloseHandle(output);
    ASSERT_TRUE(started) << GetLastError();
    // Either handle may be null for a Unix program, hence the checks.
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    // Waits at most two minutes. A timeout does not end the test, so the report is still compared
    // and shows how far the child came.
    EXPECT_EQ(WaitForSingleObject(done, 120000), WAIT_OBJECT_0) << "the child did not finish";
    CloseHandle(done);

    std::ifstream in(folder.pathOf("child.txt"), std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The child's stdout may write line ends as "\r\n"; without this the comparison would fail on
    // the '\r'.
    report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
    EXPECT_EQ(report, "cuts ok\n");
}

TEST(PathBufferDoubleByte, SingleByteCodePageCutsAtByte259) {
    // The expectations below hold only where 0x82 is a character of its own.
    ASSERT_FALSE(IsDBCSLeadByte(0x82)) << "this process runs under a double-byte code page";
    for (const CutCase& c : doubleByteCuts()) {
        // Ignores c.kept on purpose: the first case has 260 bytes and keeps 259 here, though 258
        // under code page 932.
        const std::size_t kept = std::min(c.text.size(), PathBuffer::maxLength);
        EXPECT_EQ(textOf(PathBuffer(c.text.c_str())), c.text.substr(0, kept));
    }
}

} // namespace
