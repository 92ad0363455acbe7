// The music selector through the stand-in game: the whole list is read before and after
// the plug-in ran, and only the fields named in the data file may differ.
#include "selector_game.h"

#include "patch/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Layout = host::MusicEntryLayout;
// The table's byte length follows from the count and entry size in patch/host.h, so the sizes here
// move with those macros; the row count 47 in the tests is written out and has to be changed by
// hand.
constexpr std::uint32_t tableSize = HOST_MUSIC_COUNT * HOST_MUSIC_ENTRY_SIZE;
// The list and the bytes after it.
constexpr std::uint32_t dumpedSize = tableSize + 4 * HOST_MUSIC_ENTRY_SIZE;

struct MusicView {
    GameFolder::Run run;
    Bytes table;
    std::vector<std::vector<std::string>> shown;  // number, index, name, artist
};

// Dumps the list and then runs the music command in the same process, so bytes and rows describe
// the same state. The prefix needs no space at its end because dumpCommand puts one on both sides
// of its text. The checks are EXPECT, since ASSERT cannot be used in a function that returns a
// value; the table stays empty unless exactly one dump came back, so a caller that indexes it must
// first assert its size.
MusicView look(const GameFolder& game, const std::string& prefix) {
    MusicView view;
    view.run = game.run(prefix + dumpCommand(HOST_MUSIC_TABLE, dumpedSize) + "music");
    EXPECT_EQ(view.run.exitCode, 0) << view.run.errors;
    std::vector<Bytes> dumps = dumpsOf(view.run.output);
    if (dumps.size() == 1) view.table = dumps[0];
    EXPECT_EQ(view.table.size(), dumpedSize);
    view.shown = rowsOf(view.run.output, "music");
    EXPECT_EQ(view.shown.size(), 47u);
    return view;
}

MusicView withoutPlugin(const GameFolder& game) { return look(game, "--no-plugin"); }
MusicView withPlugin(const GameFolder& game) { return look(game, ""); }

std::string musicFile(const std::string& entries) {
    return "<KELMORA>\n  <MusicSelector>\n" + entries + "  </MusicSelector>\n</KELMORA>\n";
}

// Byte offset of a field inside the dump: entry k starts at k times the entry size, counted from
// 0.
std::size_t at(int k, unsigned offset) { return k * HOST_MUSIC_ENTRY_SIZE + offset; }

// Copies two bytes only. The rest of the entry keeps what the run without the plug-in showed, so a
// plug-in that wrote the index as 32 bits would fail the comparison if it altered the neighbouring
// bytes.
void put16(Bytes& table, int k, std::uint16_t value) {
    std::memcpy(table.data() + at(k, Layout::index), &value, 2);
}

// Where the plug-in stores its texts is not known beforehand, so the pointer is taken from the
// result after checking that it differs from the game's. Call it once per field: a second call
// would compare the new pointer with itself and fail. The text behind it has to be checked through
// shown.
void takePointer(Bytes& expected, const Bytes& after, int k, unsigned offset) {
    std::uint32_t pointer = read32(after, at(k, offset));
    EXPECT_NE(pointer, read32(expected, at(k, offset))) << "entry " << k << " offset " << offset;
    std::memcpy(expected.data() + at(k, offset), &pointer, 4);
}

enum ShownField { shownIndex = 1, shownName = 2, shownArtist = 3 };

// Fixes the module and data file for these tests; the leading :: picks the shared four-argument
// function.
std::string moduleLine(const GameFolder& game, bool loaded) {
    return ::moduleLine(game, "MusicSelector", "music.xml", loaded);
}

} // namespace

TEST(MusicSelector, ChangesOnlyTheFieldsTheDataFileNames) {
    GameFolder game("music-fields");
    // Six Music elements fill entries 0 to 5. The Stadium element between them takes no place, so
    // the bare Music element is entry 2.
    setUpModule(game, "MusicSelector", "music.xml", musicFile(
        "    <Music name=\"Northern Lights\" artist=\"The Harbour Band\" index=\"3\"/>\n"
        "    <Music artist=\"Ana Costa &amp; Friends\"/>\n"
        "    <Stadium name=\"not music\" index=\"9\"/>\n"
        "    <Music/>\n"
        "    <Music name=\"\" index=\"65537\"/>\n"
        "    <Music index=\"-1\" name=\"Same\"/>\n"
        "    <Music index=\"letters\" name=\"Same\"/>\n"));
    const MusicView before = withoutPlugin(game);
    const MusicView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    // Starts from the untouched list and changes just what the file names. The empty name of entry
    // 3 is left out on purpose: an empty text keeps the game's pointer.
    Bytes expected = before.table;
    put16(expected, 0, 3);
    takePointer(expected, after.table, 0, Layout::name);
    takePointer(expected, after.table, 0, Layout::artist);
    takePointer(expected, after.table, 1, Layout::artist);  // only artist: only offset 8
    // entry 2: <Music/> keeps the game's values and still takes its place
    put16(expected, 3, 1);       // 2^16 + 1
    put16(expected, 4, 0xFFFF);  // -1
    takePointer(expected, after.table, 4, Layout::name);
    put16(expected, 5, 0);       // no digits
    takePointer(expected, after.table, 5, Layout::name);
    EXPECT_EQ(after.table, expected) << "bytes outside the named fields changed (bytes 2-3 never)";

    EXPECT_EQ(after.shown[0][shownName], "Northern Lights");
    EXPECT_EQ(after.shown[0][shownArtist], "The Harbour Band");
    EXPECT_EQ(after.shown[0][shownIndex], "3");
    EXPECT_EQ(after.shown[1][shownArtist], "Ana Costa & Friends");
    EXPECT_EQ(after.shown[1][shownName], before.shown[1][shownName]);
    EXPECT_EQ(after.shown[4][shownName], "Same");
    EXPECT_EQ(after.shown[5][shownName], "Same");
    // Entries 4 and 5 have the same name, yet each gets its own copy in the store.
    EXPECT_NE(read32(after.table, at(4, Layout::name)), read32(after.table, at(5, Layout::name)));
    for (int k = 6; k < 47; ++k) EXPECT_EQ(after.shown[k], before.shown[k]) << "entry " << k;
    EXPECT_TRUE(logHas(game, moduleLine(game, true))) << game.readFile("kelmora/log.txt");
}

// Entries 47 to 49 of the file would land in the four spare entries that the dump covers after the
// list, so a missing limit shows up in the byte comparison.
TEST(MusicSelector, ReadsAtMost47EntriesAndWritesNothingAfterTheList) {
    std::string entries;
    for (int k = 0; k < 50; ++k)
        entries += "    <Music index=\"" + std::to_string(100 + k) + "\" artist=\"a" +
                   std::to_string(k) + "\"/>\n";
    GameFolder game("music-limit");
    setUpModule(game, "MusicSelector", "music.xml", musicFile(entries));
    const MusicView before = withoutPlugin(game);
    const MusicView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    Bytes expected = before.table;
    for (int k = 0; k < 47; ++k) {
        // Indexes run from 100 to 146; the values 147 to 149 must appear nowhere.
        put16(expected, k, static_cast<std::uint16_t>(100 + k));
        takePointer(expected, after.table, k, Layout::artist);
        EXPECT_EQ(after.shown[k][shownArtist], "a" + std::to_string(k));
    }
    EXPECT_EQ(after.table, expected);
    // The colon matters: the start-up line has "Module(MusicSelector)" and does not match, while a
    // message from the selector itself would. Dropping extra entries is thus expected to be
    // silent.
    for (const std::string& line : linesOf(game.readFile("kelmora/log.txt")))
        EXPECT_EQ(line.find("MusicSelector:"), std::string::npos) << line;
}

// A selector element with nothing in it counts as a successful load, unlike a file in which that
// element is absent.
TEST(MusicSelector, WithoutEntriesWritesTheListBackUnchanged) {
    GameFolder game("music-empty");
    setUpModule(game, "MusicSelector", "music.xml", musicFile(""));
    const MusicView before = withoutPlugin(game);
    const MusicView after = withPlugin(game);
    EXPECT_EQ(after.table, before.table);
    EXPECT_TRUE(logHas(game, moduleLine(game, true))) << game.readFile("kelmora/log.txt");
}

// The "other root" case differs from a valid file only in letter case, so the root name has to
// match exactly.
TEST(MusicSelector, FailingLoadsLeaveTheList) {
    const struct { const char* what; const char* data; } cases[] = {
        {"missing file", nullptr},
        {"broken XML", "<KELMORA><MusicSelector><Music name=\"x\"></MusicSelector></KELMORA>"},
        {"other root", "<kelmora><MusicSelector><Music name=\"x\"/></MusicSelector></kelmora>"},
        {"no selector element",
         "<KELMORA><StadiumSelector><Music name=\"x\"/></StadiumSelector></KELMORA>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder game("music-fail");
        // Empty data makes setUpModule write the configuration alone; the data file is added below
        // only when the case has one, which leaves the null case without it.
        setUpModule(game, "MusicSelector", "music.xml", "");
        if (c.data) game.writeFile("kelmora/music.xml", c.data);
        const MusicView before = withoutPlugin(game);
        const MusicView after = withPlugin(game);
        EXPECT_EQ(after.table, before.table);
        EXPECT_TRUE(logHas(game, moduleLine(game, false))) << game.readFile("kelmora/log.txt");
    }
}

TEST(MusicSelector, SkipsTextsBeyondTheStore) {
    // 47 names of 348 bytes: 46 take 16054 of the 16384 bytes; the last name does not
    // fit, but its short artist still does.
    std::string entries;
    // Each name takes 349 bytes with its NUL, so after 46 of them 330 bytes are left: too few for
    // another name, enough for the 5 bytes of "last". A text that fails to fit must therefore not
    // end the filling.
    for (int k = 0; k < 47; ++k) {
        entries += "    <Music name=\"" + std::string(348, static_cast<char>('A' + k % 26)) + "\"";
        if (k == 46) entries += " artist=\"last\"";
        entries += "/>\n";
    }
    GameFolder game("music-bounds");
    setUpModule(game, "MusicSelector", "music.xml", musicFile(entries));
    const MusicView before = withoutPlugin(game);
    const MusicView after = withPlugin(game);
    ASSERT_EQ(after.table.size(), dumpedSize);

    Bytes expected = before.table;
    for (int k = 0; k < 46; ++k) takePointer(expected, after.table, k, Layout::name);
    // Entry 46 gets a new artist pointer only; its name pointer stays the game's.
    takePointer(expected, after.table, 46, Layout::artist);
    EXPECT_EQ(after.table, expected);
    EXPECT_EQ(after.shown[45][shownName], std::string(348, static_cast<char>('A' + 45 % 26)));
    EXPECT_EQ(after.shown[46][shownName], before.shown[46][shownName]);
    EXPECT_EQ(after.shown[46][shownArtist], "last");
    EXPECT_TRUE(
        logHas(game, "MusicSelector: no room left for the name of music 46, kept as it was"))
        << game.readFile("kelmora/log.txt");
}
