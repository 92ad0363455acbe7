// DebugLog: one whole write per message and stream, nothing added, nothing when off.
#include "core/debug_log.h"
#include "core/startup.h"
#include "speed/speed_adjust.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the log at a fresh file for one test; console off; restores the flags after.
class LogToFile : public ::testing::Test {
protected:
    void SetUp() override {
        savedConsole_ = consoleEnabled;
        savedLog_ = logEnabled;
        savedFile_ = logFile;
        consoleEnabled = 0;
        logFile = std::fopen(folder_.pathOf("log.txt").c_str(), "wb");
        ASSERT_NE(logFile, nullptr);
        logEnabled = 1;
    }
    void TearDown() override {
        if (logFile) std::fclose(logFile);
        consoleEnabled = savedConsole_;
        logEnabled = savedLog_;
        logFile = savedFile_;
    }
    // What the file holds now: every message is flushed when written.
    std::string written() const {
        std::ifstream in(folder_.pathOf("log.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder folder_;
    std::int32_t savedConsole_ = 0;
    std::int32_t savedLog_ = 0;
    std::FILE* savedFile_ = nullptr;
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
        std::fclose(logFile);
        logFile = std::fopen(folder_.pathOf("log.txt").c_str(), "wb");
        DebugLog("[%s]\n", text.c_str());
        EXPECT_EQ(written(), "[" + text + "]\n") << length;
    }
}

TEST_F(LogToFile, WritesNothingWhenOffOrWithoutAnOpenFile) {
    logEnabled = 0;
    DebugLog("off\n");
    EXPECT_EQ(written(), "");
    std::FILE* open = logFile;
    logFile = nullptr;
    logEnabled = 1;  // the option asked for, the file never opened
    DebugLog("no file\n");
    logFile = open;
    EXPECT_EQ(written(), "");
}

TEST_F(LogToFile, MessagesOfConcurrentThreadsStayWhole) {
    const int threads = 8;
    const int messagesPerThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < messagesPerThread; ++i) {
                // Some messages need more than the formatting buffer on the stack.
                const std::string body((i * 37 + t * 11) % 3000, static_cast<char>('a' + t));
                DebugLog("<%d %d %s>\n", t, i, body.c_str());
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    std::istringstream lines(written());
    std::set<std::pair<int, int>> seen;
    std::string line;
    while (std::getline(lines, line)) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "<%d %d ", &t, &i), 2) << line.substr(0, 40);
        ASSERT_TRUE(t >= 0 && t < threads && i >= 0 && i < messagesPerThread);
        const std::string body((i * 37 + t * 11) % 3000, static_cast<char>('a' + t));
        ASSERT_EQ(line, "<" + std::to_string(t) + " " + std::to_string(i) + " " + body + ">");
        seen.emplace(t, i);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * messagesPerThread));
}

TEST(RatioText, ReadsTheLongestDecimalPrefix) {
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

TEST(RatioText, AValueBeyondSinglePrecisionDiffersFromOneButNarrowsToIt) {
    const double ratio = parseRatio("1.00000001");
    EXPECT_NE(ratio, 1.0);
    EXPECT_EQ(static_cast<float>(ratio), 1.0f);
    EXPECT_EQ(static_cast<float>(parseRatio("1.1")), 1.1f);
    EXPECT_EQ(parseRatio("1e400"), std::numeric_limits<double>::infinity());
}

} // namespace
