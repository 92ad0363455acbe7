// PENDING: replaced by the selector implementations.
#include "selectors/stadium_selector.h"
#include "selectors/music_selector.h"
#include "selectors/exhibition_category_selector.h"
// The constructors allocate no block, and each load refuses at once, reading no file and writing
// nothing to the host; callers get false as from a failed load.
StadiumSelector::StadiumSelector() : textStore_(nullptr) {}
StadiumSelector::~StadiumSelector() {}
bool StadiumSelector::load(const char*) { return false; }
MusicSelector::MusicSelector() : textStore_(nullptr) {}
MusicSelector::~MusicSelector() {}
bool MusicSelector::load(const char*) { return false; }
bool ExhibitionCategorySelector::load(const char*) { return false; }
