// DebugLog: one whole write per message and stream, nothing added, nothing when off.
#include "core/debug_log.h"
#include "startup/startup.h"
#include "speed/speed_adjust.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the log at a fresh file for one test; console off; the outputs put back after.
class LogToFile : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::fopen(folder_.pathOf("log.txt").c_str(), "wb");
        ASSERT_NE(file_, nullptr);
        outputs_.emplace(false, file_);
    }
    void TearDown() override {
        outputs_.reset();
        if (file_) std::fclose(file_);
    }
    // A fresh, empty file in place of the one in use.
    void reopen() {
        outputs_.reset();
        std::fclose(file_);
        file_ = std::fopen(folder_.pathOf("log.txt").c_str(), "wb");
        outputs_.emplace(false, file_);
    }
    // What the file holds now: every message is flushed when written.
    std::string written() const {
        std::ifstream in(folder_.pathOf("log.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder folder_;
    std::FILE* file_ = nullptr;
    std::optional<DebugLogOutputs> outputs_;
};

TEST_F(LogToFile, WritesTheFormattedMessageAsItIsAndFlushesIt) {
    DebugLog("Module(%s) is enable, ratio is %s\n", "SpeedAdjust", "0.5");
    EXPECT_EQ(written(), "Module(SpeedAdjust) is enable, ratio is 0.5\n");
    DebugLog("AfsTrace: Load %s:%d", "sample.afs", 12);
    EXPECT_EQ(written(), "Module(SpeedAdjust) is enable, ratio is 0.5\nAfsTrace: Load sample.afs:12");
}

TEST_F(LogToFile, KeepsLongMessagesWhole) {
    for (std::size_t length : {1022u, 1023u, 1024u, 5000u, 70000u}) {
        const std::string text(length, 'x');
        reopen();
        DebugLog("[%s]\n", text.c_str());
        EXPECT_EQ(written(), "[" + text + "]\n") << length;
    }
}

TEST_F(LogToFile, WritesNothingWhenOffOrWithoutAnOpenFile) {
    {
        const DebugLogOutputs off(false, nullptr);
        EXPECT_FALSE(debugLogOn());
        DebugLog("off\n");
    }
    EXPECT_EQ(written(), "");
    // The option asked for, the file never opened.
    EXPECT_FALSE(openDebugLog(folder_.pathOf("no such folder\\log.txt").c_str()));
    EXPECT_FALSE(debugLogOn());
    DebugLog("no file\n");
    EXPECT_EQ(written(), "");
}

TEST_F(LogToFile, MessagesOfConcurrentThreadsStayWhole) {
    const int threads = 8;
    const int messagesPerThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        writers.emplace_back([t] {
            for (int i = 0; i < messagesPerThread; ++i) {
                // Some messages need more than the formatting buffer on the stack.
                const std::string body((i * 37 + t * 11) % 3000, static_cast<char>('a' + t));
                DebugLog("<%d %d %s>\n", t, i, body.c_str());
            }
        });
    }
    // The file is complete only after the joins, and destroying a thread that is still joinable
    // would end the process.
    for (std::thread& writer : writers) writer.join();

    std::istringstream lines(written());
    std::set<std::pair<int, int>> seen;
    std::string line;
    while (std::getline(lines, line)) {
        int t = -1;
        int i = -1;
        // Reads just the two numbers; the body is rebuilt from them below. For t = 2 and i = 10 it
        // is (370 + 22) % 3000 = 392 times 'c'.
        ASSERT_EQ(std::sscanf(line.c_str(), "<%d %d ", &t, &i), 2) << line.substr(0, 40);
        // Must precede the rebuild: a negative number could turn into a huge string length.
        ASSERT_TRUE(t >= 0 && t < threads && i >= 0 && i < messagesPerThread);
        const std::string body((i * 37 + t * 11) % 3000, static_cast<char>('a' + t));
        ASSERT_EQ(line, "<" + std::to_string(t) + " " + std::to_string(i) + " " + body + ">");
        seen.emplace(t, i);
    }
    // The set holds a pair once, so 8 * 300 = 2400 different pairs mean that no message was lost.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * messagesPerThread));
}

// A capture takes every message, with its subject, in place of the console and the log,
// and gives the outputs back when it goes.
TEST_F(LogToFile, ACaptureTakesEveryMessageWithItsSubjectAndNothingReachesTheLog) {
    {
        const DebugLogCapture capture;
        EXPECT_TRUE(debugLogOn());
        DebugLog("plain %d\n", 1);
        DebugLogAbout({3}, "StadiumSelector: name of stadium %d is longer than %u bytes, cut\n", 3, 102u);
        DebugLogAbout({64, "LeagueCategory"}, "more than %d categories\n", 64);
        const std::string large(5000, 'y');
        DebugLogAbout({7}, "%s\n", large.c_str());
        const std::vector<CapturedMessage> messages = capture.messages();
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[0].text, "plain 1\n");
        EXPECT_EQ(messages[0].item, -1);
        EXPECT_EQ(messages[0].list, "");
        EXPECT_EQ(messages[1].text, "StadiumSelector: name of stadium 3 is longer than 102 bytes, cut\n");
        EXPECT_EQ(messages[1].item, 3);
        EXPECT_EQ(messages[2].item, 64);
        EXPECT_EQ(messages[2].list, "LeagueCategory");
        EXPECT_EQ(messages[3].text, large + "\n");
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                       "plain 1", "StadiumSelector: name of stadium 3 is longer than 102 bytes, cut",
                                       "more than 64 categories", large}));
        EXPECT_EQ(written(), "");
    }
    DebugLog("after\n");
    EXPECT_EQ(written(), "after\n");
}

// A listener hears each message beside the outputs; the one it replaced hears again after.
TEST_F(LogToFile, ListenersHearBesideTheLogAndNest) {
    std::vector<std::string> outer;
    std::vector<int> inner;
    {
        const LogListening listening([&](const LogMessage& m) { outer.emplace_back(m.text, m.size); });
        DebugLog("one\n");
        {
            const LogListening nested([&](const LogMessage& m) { inner.push_back(m.subject.item); });
            DebugLogAbout({2}, "two\n");
        }
        DebugLog("three\n");
    }
    DebugLog("four\n");
    EXPECT_EQ(outer, (std::vector<std::string>{"one\n", "three\n"}));
    EXPECT_EQ(inner, (std::vector<int>{2}));
    EXPECT_EQ(written(), "one\ntwo\nthree\nfour\n");
}

// Start-up's log.txt, by its path: held only while a message is written, so that a reader
// that lets nobody write meanwhile can open it; what is logged while such a reader holds it
// is kept and written after, in order, each line end as CR LF.
TEST(LogFileByPath, IsHeldOnlyWhileWritingAndKeepsWhatALockingReaderHoldsBack) {
    TempFolder folder;
    const std::string path = folder.pathOf("log.txt");
    folder.writeFile("log.txt", "an earlier start\n");
    auto content = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    auto lockingReader = [&path] {
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    };

    ASSERT_TRUE(openDebugLog(path.c_str()));
    EXPECT_TRUE(debugLogOn());
    EXPECT_EQ(content(), "") << "emptied";
    DebugLog("one\n");
    HANDLE reader = lockingReader();
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    DebugLog("two %d\n", 2);
    DebugLog("three, no line end");
    EXPECT_EQ(content(), "one\r\n");
    CloseHandle(reader);
    DebugLog("\nfour\n");
    EXPECT_EQ(content(), "one\r\ntwo 2\r\nthree, no line end\r\nfour\r\n");

    // Past a megabyte held back, the rest is counted, and the count written in its place.
    reader = lockingReader();
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const std::string line(1022, 'x');
    for (int i = 0; i < 1030; ++i) DebugLog("%s\n", line.c_str());
    CloseHandle(reader);
    DebugLog("five\n");
    std::string expected = "one\r\ntwo 2\r\nthree, no line end\r\nfour\r\n";
    for (int i = 0; i < 1024; ++i) expected += line + "\r\n";
    expected += "kelmora: 6 messages are missing here: another program held log.txt so that it could not be "
                "written\r\nfive\r\n";
    EXPECT_EQ(content(), expected);

    // Held back at detach: written by the close.
    reader = lockingReader();
    DebugLog("six\n");
    CloseHandle(reader);
    closeDebugLog();
    EXPECT_FALSE(debugLogOn());
    DebugLog("after the close\n");
    EXPECT_EQ(content(), expected + "six\r\n");
}

TEST(LogFileByPath, MessagesOfConcurrentThreadsStayWholeAndInTheirOrder) {
    TempFolder folder;
    const std::string path = folder.pathOf("log.txt");
    ASSERT_TRUE(openDebugLog(path.c_str()));
    const int threads = 6;
    const int messagesPerThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < messagesPerThread; ++i)
                DebugLog("<%d %d %s>\n", t, i, std::string((i * 37 + t * 11) % 3000, static_cast<char>('a' + t)).c_str());
        });
    for (std::thread& writer : writers) writer.join();
    closeDebugLog();

    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::vector<int> next(threads, 0);
    int lines = 0;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "<%d %d ", &t, &i), 2) << line.substr(0, 40);
        ASSERT_TRUE(t >= 0 && t < threads);
        ASSERT_EQ(i, next[t]++) << "each thread's messages in its order";
        ASSERT_EQ(line, "<" + std::to_string(t) + " " + std::to_string(i) + " " +
                            std::string((i * 37 + t * 11) % 3000, static_cast<char>('a' + t)) + ">");
        ++lines;
    }
    EXPECT_EQ(lines, threads * messagesPerThread);
}

// What a start without the log does with the log of an earlier start.
TEST(EarlierLog, IsRemovedOrEmptiedAndNothingElseIsTouched) {
    TempFolder folder;
    const std::string path = folder.pathOf("log.txt");
    auto exists = [&path] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    auto content = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    folder.writeFile("log.txt", "old\n");
    EXPECT_EQ(discardEarlierLog(path.c_str()), 0u);
    EXPECT_FALSE(exists()) << "removed";

    EXPECT_EQ(discardEarlierLog(path.c_str()), 0u) << "none there";
    EXPECT_EQ(discardEarlierLog(folder.pathOf("no folder\\log.txt").c_str()), 0u);

    // Held by a program that shares writing but not removal: emptied.
    folder.writeFile("log.txt", "old\n");
    HANDLE viewer = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(discardEarlierLog(path.c_str()), 0u);
    CloseHandle(viewer);
    EXPECT_TRUE(exists());
    EXPECT_EQ(content(), "");

    // Held by one that shares nothing: neither, and the system's error says why.
    folder.writeFile("log.txt", "old\n");
    viewer = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(discardEarlierLog(path.c_str()), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
    CloseHandle(viewer);
    EXPECT_EQ(content(), "old\n");

    // Read-only: neither removed nor emptied.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(discardEarlierLog(path.c_str()), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(content(), "old\n");

    // A folder of that name is no log: left alone, and no error.
    TempFolder other;
    CreateDirectoryA(other.pathOf("log.txt").c_str(), nullptr);
    EXPECT_EQ(discardEarlierLog(other.pathOf("log.txt").c_str()), 0u);
    EXPECT_NE(GetFileAttributesA(other.pathOf("log.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // No plug-in folder: an empty path names nothing, not the current directory's log.txt.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    SetCurrentDirectoryA(folder.path().c_str());
    EXPECT_EQ(discardEarlierLog(""), 0u);
    SetCurrentDirectoryA(current);
    EXPECT_EQ(content(), "old\n");
}

TEST(RatioText, ReadsTheLongestDecimalPrefix) {
    // The number ends at the first character that cannot continue it: "1,5" stops at the comma,
    // "0x10" at the x, and "1e+" drops an exponent without digits. Text with no leading number
    // gives 0, and so do "inf" and "nan".
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1", 1.0},        {"1.0", 1.0},      {"1e0", 1.0},       {"+1.000", 1.0},
        {" \t\n1", 1.0},   {"10e-1", 1.0},    {"1.0x", 1.0},      {"1,5", 1.0},
        {"1e", 1.0},       {"1e+", 1.0},      {"0.5", 0.5},       {".5", 0.5},
        {"5.", 5.0},       {"-0.25", -0.25},  {"2.5E1x", 25.0},   {"1.25 ", 1.25},
        {"", 0.0},         {"abc", 0.0},      {".", 0.0},         {"-", 0.0},
        {"e5", 0.0},       {"0x10", 0.0},     {"inf", 0.0},       {"nan", 0.0},
        {"1.00000001", 1.00000001},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRatio(c.text), c.value) << "'" << c.text << "'";
}

// Start-up and kelmora-check take the same reading: whether the module is set up, the
// factor, and where the text goes on after the number.
TEST(RatioText, TheReadingSaysWhetherTheModuleIsSetUpAndWhereTheNumberStops) {
    const struct {
        const char* text;
        bool setsUp;
        float factor;
        std::size_t used;
        std::size_t restAt;
    } cases[] = {
        {"1", false, 1.0f, 1, 1},       {"1,25", false, 1.0f, 1, 1},   {"1.0x", false, 1.0f, 3, 3},
        {" 1", false, 1.0f, 2, 2},      {"1.25", true, 1.25f, 4, 4},   {"1.25 \t", true, 1.25f, 4, 6},
        {"0,5", true, 1.0f, 1, 1},      {"2 x", true, 2.0f, 1, 2},     {"1.1", true, 1.1f, 3, 3},
        {"", true, 1.0f, 0, 0},         {"abc", true, 1.0f, 0, 0},     {"0.0001", true, 1.0f, 6, 6},
        {"1e40", true, 1.0f, 4, 4},     {"1.00000001", true, 1.0f, 10, 10},
    };
    for (const auto& c : cases) {
        const RatioReading reading = readRatio(c.text);
        EXPECT_EQ(reading.value, parseRatio(c.text)) << "'" << c.text << "'";
        EXPECT_EQ(reading.setsUp, c.setsUp) << "'" << c.text << "'";
        EXPECT_EQ(reading.factor, c.factor) << "'" << c.text << "'";
        EXPECT_EQ(reading.used, c.used) << "'" << c.text << "'";
        EXPECT_EQ(reading.restAt, c.restAt) << "'" << c.text << "'";
    }
}

TEST(RatioText, AValueBeyondSinglePrecisionDiffersFromOneButNarrowsToIt) {
    // Floats just above 1 are about 1.2e-7 apart, so an excess of 1e-8 survives in a double and
    // rounds away in a float.
    const double ratio = parseRatio("1.00000001");
    EXPECT_NE(ratio, 1.0);
    EXPECT_EQ(static_cast<float>(ratio), 1.0f);
    EXPECT_EQ(static_cast<float>(parseRatio("1.1")), 1.1f);
    EXPECT_EQ(parseRatio("1e400"), std::numeric_limits<double>::infinity());
}

} // namespace

// The checker's forecast of an earlier log's fate is start-up's own rule asked without
// acting: for every state of the file the two give the same fate and error, and the
// forecast leaves the file as it was.
TEST(EarlierLog, TheForecastIsWhatTheStartDoes) {
    const struct {
        const char* what;
        bool file;           // an earlier log.txt is there (else: a folder of that name, or nothing)
        bool folder;
        DWORD heldSharing;   // held open by another program with this sharing; ~0: not held
        bool readOnly;
        EarlierLog fate;
        unsigned long error;
    } cases[] = {
        {"none", false, false, ~0u, false, EarlierLog::None, 0},
        {"a folder of that name", false, true, ~0u, false, EarlierLog::None, 0},
        {"a log", true, false, ~0u, false, EarlierLog::Removed, 0},
        {"held, others may read and write", true, false, FILE_SHARE_READ | FILE_SHARE_WRITE, false,
         EarlierLog::Emptied, 0},
        {"held, others may do nothing", true, false, 0, false, EarlierLog::Stays, ERROR_SHARING_VIOLATION},
        {"read-only", true, false, ~0u, true, EarlierLog::Stays, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.pathOf("log.txt");
        if (c.file) folder.writeFile("log.txt", "old\n");
        if (c.folder) CreateDirectoryA(path.c_str(), nullptr);
        if (c.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.heldSharing != ~0u) {
            held = CreateFileA(path.c_str(), GENERIC_READ, c.heldSharing, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const EarlierLogFate forecast = earlierLogFate(path.c_str(), false);
        EXPECT_EQ(forecast.fate, c.fate);
        EXPECT_EQ(forecast.error, c.error);
        if (c.file && c.heldSharing != 0) {  // a file held so cannot be read here either
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old\n")
                << "the forecast changes nothing";
        }
        const EarlierLogFate done = earlierLogFate(path.c_str(), true);
        EXPECT_EQ(done.fate, forecast.fate);
        EXPECT_EQ(done.error, forecast.error);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (c.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}
