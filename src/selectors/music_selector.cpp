#include "selectors/music_selector.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "patch/host.h"
#include "selectors/data_file.h"
#include "selectors/decimal_text.h"
#include "selectors/host_table.h"
#include "selectors/text_store.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using Layout = host::MusicEntryLayout;
constexpr std::size_t tableSize = HOST_MUSIC_COUNT * HOST_MUSIC_ENTRY_SIZE;

// An entry's text fields and the Music attributes they come from.
struct Field {
    const char* attribute;
    unsigned offset;
};
const Field textFields[] = {{"name", Layout::name}, {"artist", Layout::artist}};

} // namespace

MusicSelector::MusicSelector() : textStore_(TextStore::allocateBlock()) {}

// The text store stays: the host keeps pointers into it.
MusicSelector::~MusicSelector() {}

bool MusicSelector::load(const char* path) { return load(wideText(path).c_str()); }

bool MusicSelector::load(const wchar_t* path) {
    if (!enterDataSection(document_, path, "MusicSelector")) return false;
    if (!hostTableReadable("MusicSelector", "music", HOST_MUSIC_TABLE, tableSize)) return false;

    std::array<std::uint8_t, tableSize> table;
    readHostTable(HOST_MUSIC_TABLE, table.data(), table.size());
    TextStore texts(textStore_);
    for (int k = 0; k < HOST_MUSIC_COUNT && document_.findElement("Music"); ++k)
        fillEntry(table.data() + k * HOST_MUSIC_ENTRY_SIZE, k, texts);

    if (!writeHostTable(HOST_MUSIC_TABLE, table.data(), table.size())) {
        DebugLog("MusicSelector: the music table cannot be made writable, nothing changed\n");
        return false;
    }
    return true;
}

void MusicSelector::fillEntry(std::uint8_t* entry, int number, TextStore& texts) const {
    for (const Field& field : textFields) {
        std::string text = document_.getAttribute(field.attribute);
        if (text.empty()) continue;
        const char* copy = texts.append(text);
        if (!copy) {
            DebugLogAbout({number}, "MusicSelector: no room left for the %s of music %d, kept as it was\n",
                          field.attribute, number);
            continue;
        }
        std::uint32_t address = reinterpret_cast<std::uintptr_t>(copy);
        std::memcpy(entry + field.offset, &address, 4);
    }

    std::string index = document_.getAttribute("index");
    if (!index.empty()) {
        std::uint16_t value = static_cast<std::uint16_t>(decimalValue(index) & 0xFFFF);
        std::memcpy(entry + Layout::index, &value, 2);
    }
}
