#include "selectors/exhibition_category_selector.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "patch/host.h"
#include "patch/host_code.h"
#include "patch/host_patcher.h"
#include "patch/module_record.h"
#include "patch/patch_plan.h"
#include "selectors/data_file.h"
#include "selectors/decimal_text.h"
#include "selectors/exhibition_state.h"
#include "xml/xml_document.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

ExhibitionCategoryState exhibitionCategoryState = {};

namespace {

// A block of size bytes holding text (cut to size - 1 bytes, with a report) and its NUL.
// Empty when out of memory. category: the row, in its list.
std::unique_ptr<char[]> textBlock(std::string text, std::size_t size, const char* what, const LogSubject& category) {
    if (text.size() > size - 1) {
        DebugLogAbout(category, "%s: %s of category %d is longer than %u bytes, cut\n",
                      exhibitionCategoryModule.name, what, category.item, static_cast<unsigned>(size - 1));
        text.resize(size - 1);
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]());
    if (block) std::memcpy(block.get(), text.c_str(), text.size() + 1);
    return block;
}

// Reads the current category element into row. False when its blocks cannot be had
// (the row is then left as it was and not counted). category: the row, in its list.
bool readCategory(XmlDocument& document, const LogSubject& category) {
    const int row = category.item;
    ExhibitionCategoryRow& target = exhibitionCategoryState.rows[row];
    std::unique_ptr<char[]> text;
    std::string textValue = document.getAttribute("text");
    if (!textValue.empty()) {
        text = textBlock(textValue, EXHIBITION_TEXT_BLOCK, "the text", category);
        if (!text) return false;
    }
    std::unique_ptr<char[]> icon = textBlock(document.getAttribute("icon"), EXHIBITION_ICON_BLOCK, "the icon", category);
    std::unique_ptr<std::uint16_t[]> teamIds(new (std::nothrow) std::uint16_t[EXHIBITION_TEAM_BLOCK_IDS]());
    if (!icon || !teamIds) return false;

    std::int32_t teamCount = 0;
    document.intoElement();
    while (document.findElement("team")) {
        if (teamCount == EXHIBITION_TEAM_BLOCK_IDS) {
            DebugLogAbout(category, "%s: category %d has more than %d teams, "
                          "the rest are not read\n", exhibitionCategoryModule.name, row, EXHIBITION_TEAM_BLOCK_IDS);
            break;
        }
        std::int32_t id = decimalValue(document.getData());
        teamIds[teamCount++] = static_cast<std::uint16_t>(id & 0xFFFF);
    }
    document.outOfElement();

    // The host keeps the addresses: the blocks are never released.
    target.text = text.release();
    target.icon = icon.release();
    target.teamIds = teamIds.release();
    target.teamCount = teamCount;
    return true;
}

// Reads every category of the current list element into the rows after the ones in use;
// returns how many rows it took.
std::int32_t readList(XmlDocument& document, int firstRow, const char* listName) {
    int row = firstRow;
    document.intoElement();
    while (document.findElement("category")) {
        // The subject of a message about the rest: the first category left out.
        const LogSubject category{row, listName};
        if (row == EXHIBITION_ROW_COUNT) {
            DebugLogAbout(category, "%s: more than %d categories, the rest of %s "
                          "are not read\n", exhibitionCategoryModule.name, EXHIBITION_ROW_COUNT, listName);
            break;
        }
        if (!readCategory(document, category)) {
            DebugLogAbout(category, "%s: out of memory at category %d, the rest of "
                          "%s are not read\n", exhibitionCategoryModule.name, row, listName);
            break;
        }
        ++row;
    }
    document.outOfElement();
    return row - firstRow;
}

} // namespace

const PatchPlan& exhibitionPlan() {
    // The stubs and the fixed patches: they do not depend on the data file.
    static const PatchPlace places[] = {
        callPlace(HOST_NATION_LIST_SITE, HOST_NATION_LIST_END, nullptr, stubAddress(exhibitionNationListStub)),
        callPlace(HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END, nullptr, stubAddress(exhibitionLeagueListStub)),
        jumpPlace(HOST_MODE_SITE, HOST_MODE_CONTINUE, nullptr, stubAddress(exhibitionModeStub)),
        jumpPlace(HOST_CAPTURE_SITE, HOST_CAPTURE_CONTINUE, HOST_CAPTURE_CODE, stubAddress(exhibitionCaptureStub)),
        jumpPlace(HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE, HOST_SUBSTITUTE_CODE,
                  stubAddress(exhibitionSubstituteStub)),
        fillPlace(HOST_EXHIBITION_NOP_RANGE, HOST_EXHIBITION_NOP_LENGTH),
        value16Place(HOST_EXHIBITION_VALUE_1, 0x1006),
        value16Place(HOST_EXHIBITION_VALUE_2, 0x1004),
        value16Place(HOST_EXHIBITION_VALUE_3, 0x1006),
        value16Place(HOST_EXHIBITION_VALUE_4, 0x1004),
        value16Place(HOST_EXHIBITION_VALUE_5, 0x1006),
        value16Place(HOST_EXHIBITION_VALUE_6, 0x1004),
    };
    static const PatchPlan plan = planOf(places);
    return plan;
}

bool ExhibitionCategorySelector::load(const char* path, PlanResult* result) {
    return load(wideText(path).c_str(), result);
}

bool ExhibitionCategorySelector::load(const wchar_t* path, PlanResult* result) {
    // All or nothing: a game whose code differs at a site gets no patch at all.
    const PlanResult applied = applyPatchPlan(exhibitionPlan());
    if (result) *result = applied;
    if (!applied.written()) return false;
    return readDataFile(path);
}

bool ExhibitionCategorySelector::readDataFile(const wchar_t* path) {
    ExhibitionCategoryState& state = exhibitionCategoryState;
    for (ExhibitionCategoryRow& row : state.rows) row.text = nullptr;

    state.nationCount = 0;
    state.leagueCount = 0;
    state.cursor = 0;

    XmlDocument document;
    if (!enterDataSection(document, path, exhibitionCategoryModule.name)) return false;

    if (document.findElement("NationCategory"))
        state.nationCount = readList(document, 0, "NationCategory");
    if (document.findElement("LeagueCategory"))
        state.leagueCount = readList(document, state.nationCount, "LeagueCategory");
    return true;
}

namespace {

SetUpOutcome setUpExhibitionCategorySelector(ModuleRequest& request) {
    SetUpOutcome outcome;
    outcome.loaded = ExhibitionCategorySelector::load(request.file.c_str(), &outcome.plan);
    return outcome;
}

} // namespace

// Its line is the same whatever the data file gives: a file not read leaves the lists empty.
const KelmoraModule exhibitionCategoryModule = {
    "ExhibitionCategorySelector", nullptr, exhibitionPlan, true, false, ModuleInput::DataFile,
    setUpExhibitionCategorySelector, false, nullptr,
};
