// The exhibition category state that the stubs reach from host code: one process-wide
// record. The stubs (exhibition_stubs.S) read it through the offsets below.
#ifndef KELMORA_SELECTORS_EXHIBITION_STATE_H
#define KELMORA_SELECTORS_EXHIBITION_STATE_H

#define EXHIBITION_ROW_COUNT          64
#define EXHIBITION_TEXT_BLOCK         128   // bytes, NUL included
#define EXHIBITION_ICON_BLOCK         64    // bytes, NUL included
#define EXHIBITION_TEAM_BLOCK_IDS     128   // 16-bit ids

#define EXHIBITION_ROW_SIZE           16
#define EXHIBITION_ROW_TEXT           0
#define EXHIBITION_ROW_ICON           4
#define EXHIBITION_ROW_TEAM_IDS       8
#define EXHIBITION_ROW_TEAM_COUNT     12
#define EXHIBITION_STATE_NATION_COUNT (EXHIBITION_ROW_COUNT * EXHIBITION_ROW_SIZE)
#define EXHIBITION_STATE_LEAGUE_COUNT (EXHIBITION_STATE_NATION_COUNT + 4)
#define EXHIBITION_STATE_CURSOR       (EXHIBITION_STATE_NATION_COUNT + 8)
#define EXHIBITION_STATE_CAPTURED     (EXHIBITION_STATE_NATION_COUNT + 12)

#define EXHIBITION_LIST_NATION        0
#define EXHIBITION_LIST_LEAGUE        1

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

struct ExhibitionCategoryRow {
    const char* text;              // 128-byte block, or null
    const char* icon;              // 64-byte block
    const std::uint16_t* teamIds;  // 256-byte block, zero-filled beyond teamCount
    std::int32_t teamCount;
};

struct ExhibitionCategoryState {
    ExhibitionCategoryRow rows[EXHIBITION_ROW_COUNT]; // nation rows first, then league rows
    std::int32_t nationCount;
    std::int32_t leagueCount;
    std::int32_t cursor;          // the row a list stub hands to the host next
    std::uint32_t capturedValue;  // EAX at the last pass through the capture site
};

static_assert(sizeof(ExhibitionCategoryRow) == EXHIBITION_ROW_SIZE, "row");
static_assert(offsetof(ExhibitionCategoryRow, icon) == EXHIBITION_ROW_ICON, "row");
static_assert(offsetof(ExhibitionCategoryRow, teamIds) == EXHIBITION_ROW_TEAM_IDS, "row");
static_assert(offsetof(ExhibitionCategoryRow, teamCount) == EXHIBITION_ROW_TEAM_COUNT, "row");
static_assert(offsetof(ExhibitionCategoryState, nationCount) == EXHIBITION_STATE_NATION_COUNT,
              "state");
static_assert(offsetof(ExhibitionCategoryState, leagueCount) == EXHIBITION_STATE_LEAGUE_COUNT,
              "state");
static_assert(offsetof(ExhibitionCategoryState, cursor) == EXHIBITION_STATE_CURSOR, "state");
static_assert(offsetof(ExhibitionCategoryState, capturedValue) == EXHIBITION_STATE_CAPTURED,
              "state");

extern "C" {
extern ExhibitionCategoryState exhibitionCategoryState;

// Entered only from host code (exhibition_stubs.S).
void exhibitionNationListStub();
void exhibitionLeagueListStub();
void exhibitionCaptureStub();
void exhibitionModeStub();
void exhibitionSubstituteStub();
}

#endif // __ASSEMBLER__
#endif
