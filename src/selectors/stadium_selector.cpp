#include "selectors/stadium_selector.h"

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

using Layout = host::StadiumRecordLayout;
constexpr std::size_t tableSize = HOST_STADIUM_COUNT * HOST_STADIUM_RECORD_SIZE;
// The working copy of the game's table, written back by the plan.
std::uint8_t tableCopy[tableSize];

} // namespace

const FieldTable& stadiumFields() {
    static const RecordField fields[] = {
        {"name", Layout::name, FieldKind::InlineText, Layout::nameCapacity},
        {"continent", Layout::continent, FieldKind::PointedText, 4},
        {"nation", Layout::nation, FieldKind::PointedText, 4},
        {"city", Layout::city, FieldKind::PointedText, 4},
        {"audience", Layout::audience, FieldKind::Number, 32},
        {"year", Layout::year, FieldKind::Number, 32},
        {"licensed", Layout::licensed, FieldKind::Number, 8},
        {"u2", Layout::u2, FieldKind::Number, 8},
        {"u3", Layout::u3, FieldKind::Number, 8},
        {"u4", Layout::u4, FieldKind::Number, 8},
        {"sod", Layout::sod, FieldKind::Number, 8},
    };
    static const FieldTable table = fieldTableOf(fields);
    return table;
}

const PatchPlan& stadiumPlan() {
    static const PatchPlace places[] = {
        value32Place(HOST_STADIUM_VALUE, HOST_STADIUM_VALUE_SET),
        tablePlace(HOST_STADIUM_TABLE, tableSize, tableCopy),
    };
    static const PatchPlan plan = planOf(places);
    return plan;
}

namespace {

// The value alone, the plan's first place: what a data file that cannot be used writes.
// The game's table is then left as it is, not written back with its own bytes.
PatchPlan valueOnlyPlan() { return PatchPlan{stadiumPlan().places, 1}; }

} // namespace

StadiumSelector::StadiumSelector() : textStore_(TextStore::allocateBlock()) {}

// The text store stays: the host keeps pointers into it.
StadiumSelector::~StadiumSelector() {}

bool StadiumSelector::load(const char* path, PlanResult* result) { return load(wideText(path).c_str(), result); }

bool StadiumSelector::load(const wchar_t* path, PlanResult* result) {
    // A game without the table where it belongs gets nothing written, not even the value.
    if (!hostTableReadable(stadiumSelectorModule.name, "stadium", HOST_STADIUM_TABLE, tableSize)) return false;

    // The value is set whatever the data file gives; a file that cannot be used leaves the
    // table unwritten.
    const bool entered = enterDataSection(document_, path, stadiumSelectorModule.name);
    if (entered) {
        readHostTable(HOST_STADIUM_TABLE, tableCopy, tableSize);
        TextStore texts(textStore_);
        for (int k = 0; k < HOST_STADIUM_COUNT && document_.findElement("Stadium"); ++k)
            fillRecordFields(stadiumFields(), document_, tableCopy + k * HOST_STADIUM_RECORD_SIZE, k, texts,
                             {stadiumSelectorModule.name, "stadium"});
    }

    const PlanResult applied = applyPatchPlan(entered ? stadiumPlan() : valueOnlyPlan());
    if (result) *result = applied;
    return entered && applied.written();
}

const KelmoraModule stadiumSelectorModule = {
    "StadiumSelector", nullptr, stadiumPlan, false, true, ModuleInput::DataFile, setUpByLoading<StadiumSelector>, true,
    stadiumFields,
};
