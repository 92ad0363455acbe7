/*
 * Rewrites the game's music list by way of one static working copy, which the patch plan points
 * at. load opens the data file, checks the table's memory, copies the table, lets the Music
 * elements overwrite fields in the copy and then applies the plan. Texts go into the block
 * obtained by the constructor, and the entries receive their addresses there.
 */
#include "selectors/music_selector.h"

#include "core/ansi_text.h"
#include "patch/host.h"
#include "patch/patch_plan.h"
#include "patch/module_record.h"
#include "selectors/data_file.h"
#include "selectors/host_table.h"
#include "selectors/record_fields.h"
#include "selectors/text_store.h"

#include <cstring>
#include <string>

namespace {

using Layout = host::MusicEntryLayout;
constexpr std::size_t tableSize = HOST_MUSIC_COUNT * HOST_MUSIC_ENTRY_SIZE;

// The working copy of the game's list, written back by the plan.
std::uint8_t tableCopy[tableSize];

} // namespace

const FieldTable& musicFields() {
    static const RecordField fields[] = {
        {"name", Layout::name, FieldKind::PointedText, 4},
        {"artist", Layout::artist, FieldKind::PointedText, 4},
        {"index", Layout::index, FieldKind::Number, 16},
    };
    static const FieldTable table = fieldTableOf(fields);
    return table;
}

const PatchPlan& musicPlan() {
    static const PatchPlace places[] = {tablePlace(HOST_MUSIC_TABLE, tableSize, tableCopy)};
    static const PatchPlan plan = planOf(places);
    return plan;
}

MusicSelector::MusicSelector() : textStore_(TextStore::allocateBlock()) {}

// The text store stays: the host keeps pointers into it.
MusicSelector::~MusicSelector() {}

bool MusicSelector::load(const char* path, PlanResult* result) { return load(wideText(path).c_str(), result); }

bool MusicSelector::load(const wchar_t* path, PlanResult* result) {
    // Both early returns leave result untouched and the game's list as it was.
    if (!enterDataSection(document_, path, musicSelectorModule.name)) return false;
    if (!hostTableReadable(musicSelectorModule.name, "music", HOST_MUSIC_TABLE, tableSize)) return false;

    // The plan writes the whole table back, so the copy must first hold the game's own bytes: they
    // are what entries without a Music element keep.
    readHostTable(HOST_MUSIC_TABLE, tableCopy, tableSize);
    TextStore texts(textStore_);
    // Elements match entries by position: the third Music element sets entry 2, whatever its index
    // attribute says.
    for (int k = 0; k < HOST_MUSIC_COUNT && document_.findElement("Music"); ++k)
        fillRecordFields(musicFields(), document_, tableCopy + k * HOST_MUSIC_ENTRY_SIZE, k, texts,
                         {musicSelectorModule.name, "music"});

    const PlanResult applied = applyPatchPlan(musicPlan());
    if (result) *result = applied;
    return applied.written();
}

const KelmoraModule musicSelectorModule = {
    "MusicSelector", nullptr, musicPlan, false, true, ModuleInput::DataFile, setUpByLoading<MusicSelector>, true,
    musicFields,
};
