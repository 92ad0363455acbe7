// The speed module in the stand-in game: kelmora.xml enables SpeedAdjust with a ratio, and
// standin.exe's qpc command reads the counter through its import table (where the plug-in
// planted the scaled counter) and right after through the system's export.
#include "kelmora_version.h"
#include "speed/speed_adjust.h"
#include "support/game_folder.h"
#include "support/scaled_counter.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

struct Reading {
    bool parsed = false;
    std::int64_t frequency = 0;
    std::int64_t imported = 0;
    std::int64_t direct = 0;
};

Reading parseQpcLine(const std::string& output) {
    std::istringstream line(output);
    std::string word;
    Reading reading;
    char tab1 = 0, tab2 = 0, tab3 = 0;
    line >> word;
    line.get(tab1) >> reading.frequency;
    line.get(tab2) >> reading.imported;
    line.get(tab3) >> reading.direct;
    std::string rest;
    std::getline(line, rest);
    reading.parsed = word == "qpc" && tab1 == '\t' && tab2 == '\t' && tab3 == '\t' && line &&
                     (rest.empty() || rest == "\r");
    return reading;
}

std::string configuration(const char* ratioAttribute) {
    std::string module = "<Module name=\"SpeedAdjust\" enable=\"1\"";
    if (ratioAttribute) module += std::string(" ratio=\"") + ratioAttribute + "\"";
    module += "/>";
    return "<KELMORA><Configuration><Debug><Log>1</Log></Debug><Modules>" + module +
           "</Modules></Configuration></KELMORA>";
}

std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct RatioCase {
    const char* ratioAttribute;  // nullptr: no ratio attribute
    bool announced;              // the speed message is in log.txt
    float factor;                // what the game's readings are multiplied by
};

TEST(SpeedAdjustInGame, ScalesTheImportedCounterAndAnnouncesTheRatioAsWritten) {
    const RatioCase cases[] = {
        {"2.0", true, 2.0f},
        {"0.5", true, 0.5f},
        {"1", false, 1.0f},
        {"1.0", false, 1.0f},
        {"1e0", false, 1.0f},
        {"1.00000001", true, 1.0f},  // differs from 1.0 only beyond single precision
        {nullptr, true, 1.0f},       // reads as 0.0: the factor stays 1.0
        {"0.0001", true, 1.0f},      // not above 0.0001 in single precision
        {"1e40", true, 1.0f},        // infinite in single precision: the clock would stand still
        {"-1e40", true, 1.0f},
        {"inf", true, 1.0f},
        {"nan", true, 1.0f},
    };
    for (const RatioCase& c : cases) {
        SCOPED_TRACE(c.ratioAttribute ? c.ratioAttribute : "(no ratio)");
        GameFolder game("speed");
        game.writeFile("kelmora/kelmora.xml", configuration(c.ratioAttribute));
        GameFolder::Run run = game.run("qpc");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Reading reading = parseQpcLine(run.output);
        ASSERT_TRUE(reading.parsed) << run.output;
        ASSERT_GT(reading.frequency, 0);

        // The imported reading came first: no more than the direct one scaled, and less
        // by no more than the scaled ticks of one second between the two calls.
        const std::int64_t scaledDirect = scaledCounterValue(reading.direct, c.factor);
        EXPECT_LE(reading.imported, scaledDirect);
        EXPECT_LE(scaledDirect - reading.imported,
                  scaledCounterValue(reading.frequency, c.factor) + 1);

        const std::string log = withoutCarriageReturns(game.readFile("kelmora/log.txt"));
        ASSERT_NE(log.find("kelmora " KELMORA_VERSION_TEXT " "), std::string::npos) << "no banner: " << log;
        const std::string message = std::string("Module(SpeedAdjust) is enable, ratio is ") +
                                    (c.ratioAttribute ? c.ratioAttribute : "") + "\n";
        EXPECT_EQ(occurrences(log, message), c.announced ? 1u : 0u) << log;
        EXPECT_EQ(occurrences(log, "Module(SpeedAdjust)"), c.announced ? 1u : 0u) << log;
    }
}

// What the game's import entry of the counter holds after start-up: "system" or "replaced".
std::string importEntryAfter(const GameFolder& game, const std::string& prefix) {
    GameFolder::Run run = game.run(prefix + "qpc-import");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const auto rows = rowsOf(run.output, "qpc-import");
    return rows.size() == 1 && !rows[0].empty() ? rows[0][0] : "no qpc-import line: " + run.output;
}

// A ratio that is missing or cannot be used leaves the factor at 1, but the replacement is
// planted all the same; only a ratio that reads as 1 plants nothing.
TEST(SpeedAdjustInGame, AMissingOrUnusableRatioStillRedirectsTheImport) {
    const struct {
        const char* ratioAttribute;  // nullptr: no ratio attribute
        const char* entry;
    } cases[] = {
        {nullptr, "replaced"}, {"", "replaced"},   {"abc", "replaced"},  {"0", "replaced"},
        {"-2", "replaced"},    {"0.0001", "replaced"}, {"1e40", "replaced"}, {"nan", "replaced"},
        {"2", "replaced"},     {"1", "system"},    {"1.0", "system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratioAttribute ? c.ratioAttribute : "(no ratio)");
        GameFolder game("speed-import");
        game.writeFile("kelmora/kelmora.xml", configuration(c.ratioAttribute));
        EXPECT_EQ(importEntryAfter(game, "--no-plugin "), "system");
        EXPECT_EQ(importEntryAfter(game, ""), c.entry);
    }
}

// The game's import entry leads to a push stub of the counter: one in the game's own code
// gets the scaled counter as its operand; one outside the game's image (another module's
// code) is left as it is, and the game's own entry leads to the scaled counter instead. The
// game's clock is doubled either way, and the log names what was written.
TEST(SpeedAdjustInGame, AnImportThroughAPushStubIsRedirectedInsideTheGamesImage) {
    const struct {
        const char* place;      // --counter-stub
        const char* entry;      // what qpc-import shows after start-up
        const char* stubPushes; // what qpc-stub shows after start-up
        const char* logged;     // the log line's words after the stub's address
    } cases[] = {
        {"in-image", "stub", "replaced", " in the game's own code; the stub now pushes the scaled counter"},
        {"outside-image", "replaced", "system",
         " outside the game's image (another module's code, left as it is); the game's import entry at 0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        GameFolder game("speed-stub");
        game.writeFile("kelmora/kelmora.xml", configuration("2"));
        const std::string options = std::string("--counter-stub ") + c.place + " ";
        const GameFolder::Run plain = game.run("--no-plugin " + options + "qpc-import qpc-stub");
        ASSERT_EQ(plain.exitCode, 0) << plain.errors;
        const GameFolder::Run run = game.run(options + "qpc-import qpc-stub qpc");
        ASSERT_EQ(run.exitCode, 0) << run.errors;

        const auto plainEntry = rowsOf(plain.output, "qpc-import"), entry = rowsOf(run.output, "qpc-import");
        const auto plainStub = rowsOf(plain.output, "qpc-stub"), stub = rowsOf(run.output, "qpc-stub");
        ASSERT_EQ(plainEntry.size(), 1u);
        ASSERT_EQ(entry.size(), 1u);
        ASSERT_EQ(plainStub.size(), 1u);
        ASSERT_EQ(stub.size(), 1u);
        ASSERT_EQ(stub[0].size(), 4u) << run.output;
        EXPECT_EQ(plainEntry[0][0], "stub");
        EXPECT_EQ(plainStub[0][0], "system");
        EXPECT_EQ(stub[0][2], c.place);
        EXPECT_EQ(entry[0][0], c.entry) << run.output;
        EXPECT_EQ(stub[0][0], c.stubPushes) << run.output;
        if (std::string(c.stubPushes) == "system") {
            EXPECT_EQ(stub[0][3], plainStub[0][3]) << "the other module's stub is left byte for byte";
        }
        expectScaledCounter(run.output);

        const std::string log = withoutCarriageReturns(game.readFile("kelmora/log.txt"));
        EXPECT_EQ(occurrences(log, "Module(SpeedAdjust) is enable, ratio is 2\n"), 1u) << log;
        EXPECT_EQ(occurrences(log, "patches nothing"), 0u) << log;
        std::string stubAddress = "0x" + stub[0][1].substr(stub[0][1].find_first_not_of('0'));
        std::transform(stubAddress.begin() + 2, stubAddress.end(), stubAddress.begin() + 2,
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(occurrences(log, "SpeedAdjust: the game's import of QueryPerformanceCounter leads to a push stub at " +
                                       stubAddress + c.logged),
                  1u)
            << log;
    }
}

} // namespace
