#include "selectors/exhibition_category_selector.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "patch/host.h"
#include "patch/host_code.h"
#include "patch/host_patcher.h"
#include "selectors/data_file.h"
#include "selectors/decimal_text.h"
#include "selectors/exhibition_state.h"
#include "xml/xml_document.h"

#include <cstring>
#include <new>
#include <string>

ExhibitionCategoryState exhibitionCategoryState = {};

namespace {

// The fixed patches: they do not depend on the data file.
void installPatches() {
    using Patch = HostPatcher;
    Patch::installCall(HOST_NATION_LIST_SITE, Patch::addressOf(exhibitionNationListStub),
                       HOST_NATION_LIST_END);
    Patch::installCall(HOST_LEAGUE_LIST_SITE, Patch::addressOf(exhibitionLeagueListStub),
                       HOST_LEAGUE_LIST_END);
    Patch::installJump(HOST_MODE_SITE, Patch::addressOf(exhibitionModeStub),
                       HOST_MODE_CONTINUE - HOST_MODE_SITE);
    Patch::installJump(HOST_CAPTURE_SITE, Patch::addressOf(exhibitionCaptureStub),
                       HOST_CAPTURE_CONTINUE - HOST_CAPTURE_SITE);
    Patch::installJump(HOST_SUBSTITUTE_SITE, Patch::addressOf(exhibitionSubstituteStub),
                       HOST_SUBSTITUTE_CONTINUE - HOST_SUBSTITUTE_SITE);
    Patch::fillNops(HOST_EXHIBITION_NOP_RANGE, HOST_EXHIBITION_NOP_LENGTH);
    Patch::write16(HOST_EXHIBITION_VALUE_1, 0x1006);
    Patch::write16(HOST_EXHIBITION_VALUE_2, 0x1004);
    Patch::write16(HOST_EXHIBITION_VALUE_3, 0x1006);
    Patch::write16(HOST_EXHIBITION_VALUE_4, 0x1004);
    Patch::write16(HOST_EXHIBITION_VALUE_5, 0x1006);
    Patch::write16(HOST_EXHIBITION_VALUE_6, 0x1004);
}

// A block of size bytes holding text (cut to size - 1 bytes, with a report) and its NUL.
// The host keeps the address: the block is never released. nullptr when out of memory.
// category: the row, in its list.
char* textBlock(std::string text, std::size_t size, const char* what, const LogSubject& category) {
    if (text.size() > size - 1) {
        DebugLogAbout(category, "ExhibitionCategorySelector: %s of category %d is longer than %u bytes, cut\n",
                      what, category.item, static_cast<unsigned>(size - 1));
        text.resize(size - 1);
    }
    char* block = new (std::nothrow) char[size]();
    if (block) std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

// Reads the current category element into row. False when its blocks cannot be had
// (the row is then left as it was and not counted). category: the row, in its list.
bool readCategory(XmlDocument& document, const LogSubject& category) {
    const int row = category.item;
    ExhibitionCategoryRow& target = exhibitionCategoryState.rows[row];
    char* text = nullptr;
    std::string textValue = document.getAttribute("text");
    if (!textValue.empty()) {
        text = textBlock(textValue, EXHIBITION_TEXT_BLOCK, "the text", category);
        if (!text) return false;
    }
    char* icon = textBlock(document.getAttribute("icon"), EXHIBITION_ICON_BLOCK, "the icon", category);
    std::uint16_t* teamIds = new (std::nothrow) std::uint16_t[EXHIBITION_TEAM_BLOCK_IDS]();
    if (!icon || !teamIds) {
        delete[] text;
        delete[] icon;
        delete[] teamIds;
        return false;
    }

    std::int32_t teamCount = 0;
    document.intoElement();
    while (document.findElement("team")) {
        if (teamCount == EXHIBITION_TEAM_BLOCK_IDS) {
            DebugLogAbout(category, "ExhibitionCategorySelector: category %d has more than %d teams, "
                          "the rest are not read\n", row, EXHIBITION_TEAM_BLOCK_IDS);
            break;
        }
        std::int32_t id = decimalValue(document.getData());
        teamIds[teamCount++] = static_cast<std::uint16_t>(id & 0xFFFF);
    }
    document.outOfElement();

    target.text = text;
    target.icon = icon;
    target.teamIds = teamIds;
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
            DebugLogAbout(category, "ExhibitionCategorySelector: more than %d categories, the rest of %s "
                          "are not read\n", EXHIBITION_ROW_COUNT, listName);
            break;
        }
        if (!readCategory(document, category)) {
            DebugLogAbout(category, "ExhibitionCategorySelector: out of memory at category %d, the rest of "
                          "%s are not read\n", row, listName);
            break;
        }
        ++row;
    }
    document.outOfElement();
    return row - firstRow;
}

} // namespace

bool ExhibitionCategorySelector::load(const char* path, SiteMismatch* refused) {
    return load(wideText(path).c_str(), refused);
}

bool ExhibitionCategorySelector::load(const wchar_t* path, SiteMismatch* refused) {
    // All or nothing: a game whose code differs at a known site gets no patch at all.
    if (!hostCodeMatches(host::exhibitionSites, refused)) return false;
    installPatches();
    return readDataFile(path);
}

bool ExhibitionCategorySelector::readDataFile(const wchar_t* path) {
    ExhibitionCategoryState& state = exhibitionCategoryState;
    for (ExhibitionCategoryRow& row : state.rows) row.text = nullptr;

    state.nationCount = 0;
    state.leagueCount = 0;
    state.cursor = 0;

    XmlDocument document;
    if (!enterDataSection(document, path, "ExhibitionCategorySelector")) return false;

    if (document.findElement("NationCategory"))
        state.nationCount = readList(document, 0, "NationCategory");
    if (document.findElement("LeagueCategory"))
        state.leagueCount = readList(document, state.nationCount, "LeagueCategory");
    return true;
}
