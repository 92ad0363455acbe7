#include "selectors/stadium_selector.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "patch/host.h"
#include "patch/patch_plan.h"
#include "selectors/data_file.h"
#include "selectors/decimal_text.h"
#include "selectors/host_table.h"
#include "selectors/text_store.h"

#include <cstring>
#include <string>

namespace {

using Layout = host::StadiumRecordLayout;
constexpr std::size_t tableSize = HOST_STADIUM_COUNT * HOST_STADIUM_RECORD_SIZE;
constexpr std::size_t nameLimit = Layout::nameCapacity - 1; // bytes before the NUL

void store32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// A record field and the Stadium attribute it comes from.
struct Field {
    const char* attribute;
    unsigned offset;
};
const Field textFields[] = {
    {"continent", Layout::continent}, {"nation", Layout::nation}, {"city", Layout::city}};
const Field wordFields[] = {{"audience", Layout::audience}, {"year", Layout::year}};
const Field byteFields[] = {{"licensed", Layout::licensed}, {"u2", Layout::u2},
                            {"u3", Layout::u3},             {"u4", Layout::u4},
                            {"sod", Layout::sod}};

// The working copy of the game's table, written back by the plan.
std::uint8_t tableCopy[tableSize];

} // namespace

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
    if (!hostTableReadable("StadiumSelector", "stadium", HOST_STADIUM_TABLE, tableSize)) return false;

    // The value is set whatever the data file gives; a file that cannot be used leaves the
    // table unwritten.
    const bool entered = enterDataSection(document_, path, "StadiumSelector");
    if (entered) {
        readHostTable(HOST_STADIUM_TABLE, tableCopy, tableSize);
        TextStore texts(textStore_);
        for (int k = 0; k < HOST_STADIUM_COUNT && document_.findElement("Stadium"); ++k)
            fillRecord(tableCopy + k * HOST_STADIUM_RECORD_SIZE, k, texts);
    }

    const PlanResult applied = applyPatchPlan(entered ? stadiumPlan() : valueOnlyPlan());
    if (result) *result = applied;
    return entered && applied.written();
}

void StadiumSelector::fillRecord(std::uint8_t* record, int number, TextStore& texts) const {
    std::string name = document_.getAttribute("name");
    if (!name.empty()) {
        if (name.size() > nameLimit) {
            DebugLogAbout({number}, "StadiumSelector: name of stadium %d is longer than %u bytes, cut\n",
                          number, static_cast<unsigned>(nameLimit));
            name.resize(nameLimit);
        }
        std::memcpy(record + Layout::name, name.c_str(), name.size() + 1);
    }

    for (const Field& field : textFields) {
        std::string text = document_.getAttribute(field.attribute);
        if (text.empty()) continue;
        const char* copy = texts.append(text);
        if (!copy) {
            DebugLogAbout({number}, "StadiumSelector: no room left for the %s of stadium %d, kept as it was\n",
                          field.attribute, number);
            continue;
        }
        store32(record + field.offset, reinterpret_cast<std::uintptr_t>(copy));
    }

    for (const Field& field : wordFields) {
        std::string text = document_.getAttribute(field.attribute);
        if (!text.empty())
            store32(record + field.offset, static_cast<std::uint32_t>(decimalValue(text)));
    }

    for (const Field& field : byteFields) {
        std::string text = document_.getAttribute(field.attribute);
        if (!text.empty())
            record[field.offset] = static_cast<std::uint8_t>(decimalValue(text) & 0xFF);
    }
}
