// The stadium selector through the stand-in game: the whole table is read before and after
// the plug-in ran, and only the fields named in the data file may differ.
#include "selector_game.h"

#include "patch/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Layout = host::StadiumRecordLayout;
constexpr std::uint32_t tableSize = HOST_STADIUM_COUNT * HOST_STADIUM_RECORD_SIZE;
// One spare record is enough to catch a 25th record written past the end.
constexpr std::uint32_t dumpedSize = tableSize + HOST_STADIUM_RECORD_SIZE; // and the bytes after it

struct StadiumView {
    GameFolder::Run run;
    Bytes table;   // the table and one record's worth of bytes after it
    Bytes value;   // the 32-bit value at HOST_STADIUM_VALUE
    std::vector<std::vector<std::string>> shown;  // the stadiums command's rows
};

// Both dumps and the stadiums command go into one run, so they describe the same state. The EXPECT
// checks let the function go on and return a view even after a failure; tests that index the table
// assert its size first.
StadiumView look(const GameFolder& game, const std::string& prefix) {
    StadiumView view;
    view.run = game.run(prefix + dumpCommand(HOST_STADIUM_TABLE, dumpedSize) +
                        dumpCommand(HOST_STADIUM_VALUE, 4) + "stadiums");
    EXPECT_EQ(view.run.exitCode, 0) << view.run.errors;
    std::vector<Bytes> dumps = dumpsOf(view.run.output);
    // Dumps come back in the order of the commands: the table first, then the value. With any
    // other count both stay empty, and the size check below reports it.
    if (dumps.size() == 2) {
        view.table = dumps[0];
        view.value = dumps[1];
    }
    EXPECT_EQ(view.table.size(), dumpedSize);
    view.shown = rowsOf(view.run.output, "stadium");
    EXPECT_EQ(view.shown.size(), 24u);
    return view;
}

StadiumView withoutPlugin(const GameFolder& game) { return look(game, "--no-plugin"); }
StadiumView withPlugin(const GameFolder& game) { return look(game, ""); }

std::string stadiumFile(const std::string& stadiums) {
    return "<?xml version=\"1.0\"?>\n<KELMORA>\n  <StadiumSelector>\n" + stadiums +
           "  </StadiumSelector>\n</KELMORA>\n";
}

// Points into the vector's own storage, so the pointer holds only while the table is not resized.
// k counts from 0 and is not checked.
std::uint8_t* recordIn(Bytes& table, int k) { return table.data() + k * HOST_STADIUM_RECORD_SIZE; }

void put32(Bytes& table, int k, unsigned offset, std::uint32_t value) {
    std::memcpy(recordIn(table, k) + offset, &value, 4);
}

// Copies the name with its NUL and nothing more. What the game had behind the NUL stays in the
// expectation, so the plug-in may not clear or fill the rest of the name field with other bytes.
// Unlike the other texts, the name lies in the record itself and needs no pointer.
void putName(Bytes& table, int k, const std::string& name) {
    std::memcpy(recordIn(table, k) + Layout::name, name.c_str(), name.size() + 1);
}

// Takes the plug-in's pointer for one text field into the expectation; it must be a new one.
void takePointer(Bytes& expected, const Bytes& after, int k, unsigned offset) {
    // The expectation must still hold the game's pointer here, so each field may be taken only
    // once.
    std::uint32_t pointer = read32(after, k * HOST_STADIUM_RECORD_SIZE + offset);
    EXPECT_NE(pointer, read32(expected, k * HOST_STADIUM_RECORD_SIZE + offset))
        << "record " << k << " offset " << offset;
    put32(expected, k, offset, pointer);
}

// Shown row fields: 0 number, 1-5 bytes, 6 audience, 7 year, 8 name, 9 continent,
// 10 nation, 11 city.
enum ShownField { shownName = 8, shownContinent = 9, shownNation = 10, shownCity = 11 };

std::string moduleLine(const GameFolder& game, bool loaded) {
    return ::moduleLine(game, "StadiumSelector", "stadium.xml", loaded);
}

// In memory order, lowest byte first. The tests expect these bytes after a successful load and
// after a failed one alike.
const Bytes valueWritten = {0xEB, 0x06, 0x00, 0x00};

} // namespace

TEST(StadiumSelector, ChangesOnlyTheFieldsTheDataFileNames) {
    GameFolder game("stadium-fields");
    // Five Stadium elements fill records 0 to 4; the Other element is passed over without using up
    // a record. Record 3 has an empty name and an empty audience, and both must leave the game's
    // data alone, whereas a text without digits stores 0, as the number test shows.
    setUpModule(game, "StadiumSelector", "stadium.xml", stadiumFile(
        "    <Stadium name=\"Kelmora Park\" continent=\"Europe\" nation=\"England\"\n"
        "             city=\"Northbridge\" audience=\"42500\" year=\"1998\" licensed=\"1\"\n"
        "             u2=\"2\" u3=\"3\" u4=\"4\" sod=\"5\"/>\n"
        "    <Stadium city=\"Valmar\"/>\n"
        "    <Other name=\"not a stadium\" audience=\"7\"/>\n"
        "    <Stadium/>\n"
        "    <Stadium continent=\"Europe\" name=\"\" audience=\"\"/>\n"
        "    <Stadium name=\"Caf&#233; &amp; Co\" nation=\"Espa&#xF1;a\"></Stadium>\n"));
    const StadiumView before = withoutPlugin(game);
    const StadiumView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    // The expectation is the table from the run without the plug-in plus the named fields, so one
    // comparison proves both that these were written and that the other bytes were not.
    Bytes expected = before.table;
    std::uint8_t* first = recordIn(expected, 0);
    first[Layout::licensed] = 1;
    first[Layout::u2] = 2;
    first[Layout::u3] = 3;
    first[Layout::u4] = 4;
    first[Layout::sod] = 5;
    put32(expected, 0, Layout::audience, 42500);
    put32(expected, 0, Layout::year, 1998);
    putName(expected, 0, "Kelmora Park");
    for (unsigned offset : {Layout::continent, Layout::nation, Layout::city})
        takePointer(expected, after.table, 0, offset);
    takePointer(expected, after.table, 1, Layout::city);  // only city: only offset 232
    // record 2: <Stadium/> keeps its record and still takes its place
    takePointer(expected, after.table, 3, Layout::continent);
    // The character references arrive as UTF-8: &#233; becomes the two bytes C3 A9, and &amp; a
    // plain ampersand.
    putName(expected, 4, "Caf\xC3\xA9 & Co");
    takePointer(expected, after.table, 4, Layout::nation);
    EXPECT_EQ(after.table, expected) << "bytes outside the named fields changed";
    EXPECT_EQ(after.value, valueWritten);

    // The texts behind the new pointers; two equal continents are two copies.
    EXPECT_EQ(after.shown[0][shownContinent], "Europe");
    EXPECT_EQ(after.shown[0][shownNation], "England");
    EXPECT_EQ(after.shown[0][shownCity], "Northbridge");
    EXPECT_EQ(after.shown[1][shownCity], "Valmar");
    EXPECT_EQ(after.shown[3][shownContinent], "Europe");
    EXPECT_NE(read32(after.table, 0 * HOST_STADIUM_RECORD_SIZE + Layout::continent),
              read32(after.table, 3 * HOST_STADIUM_RECORD_SIZE + Layout::continent));
    EXPECT_EQ(after.shown[4][shownName], "Caf\xC3\xA9 & Co");
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // would otherwise become part of \xB1.
    EXPECT_EQ(after.shown[4][shownNation], "Espa\xC3\xB1" "a");
    // The byte comparison covers the pointers of the untouched records; this also covers the texts
    // behind them.
    for (int k = 5; k < 24; ++k) EXPECT_EQ(after.shown[k], before.shown[k]) << "record " << k;
    EXPECT_TRUE(logHas(game, moduleLine(game, true))) << game.readFile("kelmora/log.txt");
}

// Each case is one stadium with a single attribute, so case k ends up in record k. A byte field
// keeps the low 8 bits: 300 - 256 = 44, 256 gives 0 and -1 gives 255. A 32-bit field stores -5 as
// 0xFFFFFFFB. Reading skips leading blanks, accepts a sign and stops at the first character that
// is no digit; a number too large becomes 0x7FFFFFFF and does not wrap.
TEST(StadiumSelector, ConvertsNumbersAndKeepsTheirLowBits) {
    const struct {
        const char* attribute;
        const char* text;
        unsigned offset;
        unsigned width;  // bytes
        std::uint32_t stored;
    } cases[] = {
        {"licensed", "300", Layout::licensed, 1, 44},
        {"licensed", "-1", Layout::licensed, 1, 255},
        {"sod", "256", Layout::sod, 1, 0},
        {"u3", "+7", Layout::u3, 1, 7},
        {"u4", "12abc", Layout::u4, 1, 12},
        {"year", "123x", Layout::year, 4, 123},
        {"year", "-5", Layout::year, 4, 0xFFFFFFFB},
        {"audience", "letters", Layout::audience, 4, 0},
        {"audience", "  42", Layout::audience, 4, 42},
        {"audience", "99999999999", Layout::audience, 4, 0x7FFFFFFF},
    };
    std::string stadiums;
    // The cases must stay fewer than the 24 records, since further stadiums are dropped.
    for (const auto& c : cases)
        stadiums += std::string("    <Stadium ") + c.attribute + "=\"" + c.text + "\"/>\n";
    GameFolder game("stadium-numbers");
    setUpModule(game, "StadiumSelector", "stadium.xml", stadiumFile(stadiums));
    const StadiumView before = withoutPlugin(game);
    const StadiumView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    Bytes expected = before.table;
    int k = 0;
    for (const auto& c : cases) {
        // The width decides how much is replaced: writing four bytes for a one-byte field would
        // also put zeros into its neighbours in the expectation.
        if (c.width == 1) recordIn(expected, k)[c.offset] = static_cast<std::uint8_t>(c.stored);
        else put32(expected, k, c.offset, c.stored);
        ++k;
    }
    EXPECT_EQ(after.table, expected);
    // The same values are checked again one by one, because a failed comparison of whole tables
    // does not tell which attribute and text went wrong.
    for (k = 0; k < static_cast<int>(sizeof cases / sizeof cases[0]); ++k) {
        const auto& c = cases[k];
        const std::size_t field = k * HOST_STADIUM_RECORD_SIZE + c.offset;
        std::uint32_t stored = c.width == 1 ? after.table[field] : read32(after.table, field);
        EXPECT_EQ(stored, c.stored) << c.attribute << "=\"" << c.text << '"';
    }
}

// Years 1900 to 1923 fill the 24 records. The stadium with 1924 would be the first to land in the
// spare record after the table, where the comparison would show it.
TEST(StadiumSelector, ReadsAtMost24StadiumsAndWritesNothingAfterTheTable) {
    std::string stadiums;
    for (int k = 0; k < 30; ++k)
        stadiums += "    <Stadium year=\"" + std::to_string(1900 + k) + "\" city=\"c" +
                    std::to_string(k) + "\"/>\n";
    GameFolder game("stadium-limit");
    setUpModule(game, "StadiumSelector", "stadium.xml", stadiumFile(stadiums));
    const StadiumView before = withoutPlugin(game);
    const StadiumView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    Bytes expected = before.table;
    for (int k = 0; k < 24; ++k) {
        put32(expected, k, Layout::year, 1900 + k);
        takePointer(expected, after.table, k, Layout::city);
        EXPECT_EQ(after.shown[k][shownCity], "c" + std::to_string(k));
    }
    EXPECT_EQ(after.table, expected) << "only 24 records, nothing after the table";
    // Extra stadiums are dropped without a message.
    for (const std::string& line : linesOf(game.readFile("kelmora/log.txt")))
        EXPECT_EQ(line.find("StadiumSelector:"), std::string::npos) << line;
}

// An empty selector element is a successful load: the log says so and the value is written, while
// the table comes back byte for byte.
TEST(StadiumSelector, WithoutStadiumsWritesTheTableBackUnchanged) {
    GameFolder game("stadium-empty");
    setUpModule(game, "StadiumSelector", "stadium.xml", stadiumFile(""));
    const StadiumView before = withoutPlugin(game);
    const StadiumView after = withPlugin(game);
    EXPECT_EQ(after.table, before.table);
    EXPECT_EQ(after.value, valueWritten);
    EXPECT_TRUE(logHas(game, moduleLine(game, true))) << game.readFile("kelmora/log.txt");
}

// The value does not depend on the data file, so it must be written in each case here, while a
// table left alone and the log line show that the load failed. The last three cases fix the path:
// the selector must be a direct child of the root and spelled in the same case.
TEST(StadiumSelector, FailingLoadsLeaveTheTableButWriteTheValue) {
    const struct { const char* what; const char* data; } cases[] = {
        {"missing file", nullptr},
        {"empty file", ""},
        {"broken XML", "<KELMORA><StadiumSelector><Stadium city=\"x\"/></KELMORA>"},
        {"other root", "<OTHER><StadiumSelector><Stadium city=\"x\"/></StadiumSelector></OTHER>"},
        {"no selector element",
         "<KELMORA><MusicSelector><Stadium city=\"x\"/></MusicSelector></KELMORA>"},
        {"selector one level too deep",
         "<KELMORA><x><StadiumSelector><Stadium city=\"x\"/></StadiumSelector></x></KELMORA>"},
        {"wrong case",
         "<KELMORA><stadiumselector><Stadium city=\"x\"/></stadiumselector></KELMORA>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder game("stadium-fail");
        // setUpModule writes no data file when data is empty, so it cannot tell a missing file
        // from an empty one. The test on the pointer below can: null leaves the file out, ""
        // creates it with no content.
        setUpModule(game, "StadiumSelector", "stadium.xml", "");
        if (c.data) game.writeFile("kelmora/stadium.xml", c.data);
        const StadiumView before = withoutPlugin(game);
        const StadiumView after = withPlugin(game);
        EXPECT_NE(before.value, valueWritten) << "the stand-in starts with another value";
        EXPECT_EQ(after.value, valueWritten);
        EXPECT_EQ(after.table, before.table);
        EXPECT_TRUE(logHas(game, moduleLine(game, false))) << game.readFile("kelmora/log.txt");
    }
}

TEST(StadiumSelector, CutsLongNamesAndSkipsTextsBeyondTheStore) {
    // 23 cities of 700 bytes take 16123 bytes of the 16384; record 23's nation still
    // fits, its city does not and keeps the game's pointer.
    const std::string longName(150, 'N');
    // 102 bytes is the longest name that fits whole, 150 is well beyond it; together they show
    // that the cut and its message start only past the limit.
    const std::string fullName(102, 'F');
    std::string stadiums;
    for (int k = 0; k < 24; ++k) {
        // Every city has its own letter, 'a' to 'x', so a pointer that led to another stadium's
        // text would be noticed. A city takes 701 bytes with its NUL, and 23 of them leave 261
        // bytes. The two long names use none of this, as they lie in the records.
        std::string city(700, static_cast<char>('a' + k));
        stadiums += "    <Stadium city=\"" + city + "\"";
        if (k == 0) stadiums += " name=\"" + longName + "\"";
        if (k == 1) stadiums += " name=\"" + fullName + "\"";
        if (k == 23) stadiums += " nation=\"N\"";
        stadiums += "/>\n";
    }
    GameFolder game("stadium-bounds");
    setUpModule(game, "StadiumSelector", "stadium.xml", stadiumFile(stadiums));
    const StadiumView before = withoutPlugin(game);
    const StadiumView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    Bytes expected = before.table;
    putName(expected, 0, longName.substr(0, 102));  // 102 bytes and the NUL at offset 215
    putName(expected, 1, fullName);
    for (int k = 0; k < 23; ++k) {
        takePointer(expected, after.table, k, Layout::city);
        EXPECT_EQ(after.shown[k][shownCity], std::string(700, static_cast<char>('a' + k)));
    }
    // The nation needs 2 of the 261 bytes left and the city 701, so the result is the same
    // whichever of the two is stored first.
    takePointer(expected, after.table, 23, Layout::nation);
    EXPECT_EQ(after.table, expected);
    EXPECT_EQ(after.shown[0][shownName], longName.substr(0, 102));
    EXPECT_EQ(after.shown[23][shownNation], "N");
    // The game's own city is still shown, so the old pointer was kept and not set to null or to a
    // shortened text.
    EXPECT_EQ(after.shown[23][shownCity], before.shown[23][shownCity]);

    const std::string log = game.readFile("kelmora/log.txt");
    const std::string prefix = "StadiumSelector: ";
    EXPECT_TRUE(logHas(game, prefix + "name of stadium 0 is longer than 102 bytes, cut")) << log;
    // A name of exactly 102 bytes is stored whole and must not be reported as cut.
    EXPECT_FALSE(logHas(game, prefix + "name of stadium 1 is longer than 102 bytes, cut")) << log;
    EXPECT_TRUE(logHas(game, prefix + "no room left for the city of stadium 23, kept as it was"))
        << log;
    // Cut and skipped texts do not make the load fail; the start-up line still reports the file as
    // loaded.
    EXPECT_TRUE(logHas(game, moduleLine(game, true))) << log;
}
