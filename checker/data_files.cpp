/*
 * Runs a data file through the selector that reads it, then sets side by side the file's outline,
 * the records the selector left in host memory or in exhibitionCategoryState, and the messages it
 * logged. The run has to come first, since the later steps read what the load left behind.
 * loadedSection either reports why the file did not load or returns the section element, whose
 * entries are then shown next to their stored values. The logged messages come last, because
 * placing them needs the entries gathered before; they are reported even when the load failed.
 */
#include "data_files.h"
#include "startup/kelmora_modules.h"

#include "core/ansi_text.h"
#include "core/debug_log.h"
#include "element_checks.h"
#include "patch/host.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/exhibition_state.h"
#include "selectors/music_selector.h"
#include "selectors/record_fields.h"
#include "selectors/stadium_selector.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The sections of the data files: one per module that reads a file.
const Names sectionNames = [] {
    Names names;
    // The list keeps the modules' own name pointers, not copies. It serves to pass over another
    // selector's section and to suggest a spelling for an unknown one.
    for (const KelmoraModule& module : kelmoraModules)
        if (module.usesFile()) names.push_back(module.name);
    return names;
}();

// Matches the exact name among direct children and keeps file order, so the front of the result is
// the first such element. The pointers lead into the parent and last as long as its outline.
std::vector<const OutlineElement*> childrenNamed(const OutlineElement& parent, const char* name) {
    std::vector<const OutlineElement*> found;
    for (const OutlineElement& child : parent.children)
        if (child.name == name) found.push_back(&child);
    return found;
}

// The host memory the selectors wrote: the checker's own blank copy of the host's image.
const std::uint8_t* hostBytes(host::Address address) {
    // The address becomes a pointer with no translation, so the blank copy has to lie at the
    // host's own addresses.
    return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

std::uint32_t read32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    // Copying the bytes puts no demand on the alignment of the field.
    std::memcpy(&value, at, 4);
    return value;
}

// A text the host is given a pointer to; null (never written) reads as none.
bool pointedText(const std::uint8_t* field, std::string& text) {
    // With a null address the caller's text is left as it was; otherwise it becomes a copy up to
    // the terminating null.
    const std::uint32_t address = read32(field);
    if (address == 0) return false;
    text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address));
    return true;
}

// One data file run through its selector: the outline of the file, the selector's answer
// and the messages it logged, each with the entry it is about.
struct SelectorRun {
    std::wstring file;
    XmlOutline outline;
    bool loaded = false;
    std::vector<CapturedMessage> log;
};

// The outline is loaded before the capture is made, so the log holds what was sent from the
// selector's load onwards. The messages are taken while the capture still exists. Any callable
// that takes the wide path and returns success will do as load.
template <typename Load>
void runSelector(const std::wstring& path, SelectorRun& run, Load load) {
    run.file = path;
    run.outline.load(path);
    const DebugLogCapture capture;
    run.loaded = load(path.c_str());
    run.log = capture.messages();
}

// The line about the file and, when the selector did not load it, why. The section
// element when it did.
const OutlineElement* loadedSection(const ElementChecks& checks, const SelectorRun& run,
                                    const char* section, int depth, const std::string& consequence) {
    Report& report = checks.report();
    const std::string& path = checks.path();
    const std::string fileLine = "file: " + path;
    // This test comes before the one for a missing file, because isFile is false for a folder too
    // and would have it reported as missing.
    if (isFolder(run.file)) {
        report.info(depth, fileLine + " (a folder, not a file)");
        report.problem(Place(path), "is a folder, not a file, so it does not load" + consequence);
        return nullptr;
    }
    if (!isFile(run.file)) {
        report.info(depth, fileLine + " (missing)");
        report.problem(Place(path), "does not exist" + consequence);
        return nullptr;
    }
    const XmlOutline& outline = run.outline;
    if (outline.tooLarge()) {
        report.info(depth, fileLine + " (exists, too large to be read)");
        report.problem(Place(path), "cannot be read: " + outline.tooLargeText() + consequence);
        return nullptr;
    }
    // Two failures meet here and read() tells them apart: the bytes were read but do not parse, or
    // they could not be read at all. A file in a wide encoding is reported with -1 in place of an
    // error offset.
    if (!outline.parsed()) {
        const bool read = outline.read();
        report.info(depth, fileLine + (read ? " (exists, does not parse)" : " (exists, cannot be read)"));
        const bool wide = read && !outline.wideEncoding().empty();
        report.problem(Place(path, outline, wide ? -1 : outline.errorOffset()),
                       (read ? "does not parse: " + outline.whyNotParsed()
                             : "cannot be read: " + outline.errorTextWithPositions()) +
                           consequence);
        return nullptr;
    }
    const OutlineElement& root = outline.root();
    const std::vector<const OutlineElement*> sections = childrenNamed(root, section);
    // The outline parsed, yet the file counts as not loaded. The causes are tried from the outside
    // in: a wrong root, then a missing section, and last a plain refusal by the selector when the
    // outline shows neither.
    if (root.name != "KELMORA" || sections.empty() || !run.loaded) {
        report.info(depth, fileLine + " (parses, does not load)");
        if (root.name != "KELMORA") {
            report.problem(checks.at(root), "the root element is " + root.name +
                                                ", not KELMORA" + caseHint(root.name, {"KELMORA"}) +
                                                consequence);
        } else if (sections.empty()) {
            // The first child whose name differs from the section in letter case alone gives the
            // hint; without such a child it stays empty and adds nothing to the message.
            std::string hint;
            for (const OutlineElement& child : root.children)
                if (hint.empty() && !caseHint(child.name, {section}).empty())
                    hint = " (there is " + child.name + ": names are case-sensitive)";
            report.problem(checks.at(root), std::string("KELMORA holds no ") + section + " element" +
                                                hint + consequence);
        } else {
            report.problem(Place(path), "is not loaded" + consequence);
        }
        return nullptr;
    }
    report.info(depth, fileLine + " (exists, loads)");

    // The children are compared with this one by address, since a repeated section has the same
    // name and could not be told apart by it.
    const OutlineElement* used = sections.front();
    for (const OutlineElement& child : root.children) {
        if (child.name == section) {
            if (&child != used)
                checks.skipped(child, std::string("only the first ") + section + " in KELMORA is read");
        } else {
            // One file may hold the sections of all three selectors.
            bool otherSection = false;
            // A name found here passes without a message; one that matches no section is reported,
            // with a hint if just its letter case is off.
            for (const char* name : sectionNames) otherSection = otherSection || child.name == name;
            if (!otherSection) checks.unknown(child, "KELMORA", sectionNames);
        }
    }
    // The empty list means that no attribute is read on the section element, so each one written
    // there is reported.
    checks.attributes(*used, section, {});
    return used;
}

// The selector's own lines: a report of what it cut or dropped, each a problem, placed at
// the element the message is about when placeOf finds it.
template <typename PlaceOf>
void reportLog(const ElementChecks& checks, const std::vector<CapturedMessage>& log, PlaceOf placeOf) {
    for (const CapturedMessage& message : log) {
        // The line breaks that end a logged message are dropped, as the text becomes part of a
        // report line.
        std::string line = message.text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A null answer places the message at the file as a whole instead of at an element.
        const OutlineElement* element = placeOf(message);
        checks.report().problem(element ? checks.at(*element) : Place(checks.path()), "logged: " + line);
    }
}

// Elements of a list that are read (named entry, at most limit of them) and the rest.
std::vector<const OutlineElement*> listEntries(const ElementChecks& checks,
                                               const OutlineElement& list, const char* entry,
                                               const Names& known) {
    // No limit is applied here: each child with the entry's name is returned in file order, and
    // the callers work out how many of them were read. They need the surplus entries too, to point
    // at the first one left out.
    std::vector<const OutlineElement*> entries;
    for (const OutlineElement& child : list.children) {
        if (child.name == entry) entries.push_back(&child);
        else checks.unknown(child, list.name, known);
    }
    return entries;
}

// Reports each direct child and does not go deeper, so a nested block brings one message for its
// outermost element.
void noChildren(const ElementChecks& checks, const OutlineElement& element, const std::string& label) {
    for (const OutlineElement& child : element.children)
        checks.skipped(child, label + " has no elements inside it that are read");
}

// --- texts cut to a field ----------------------------------------------------------------

// The bytes at the end of a text cut to its first kept bytes that are the start of a
// character whose rest was cut off: a double-byte character of the ANSI code page, or a
// UTF-8 character (what numeric references give). 0 when the cut falls between characters.
struct BrokenTail {
    std::size_t bytes = 0;      // of the character kept
    std::size_t character = 0;  // the whole character's length
};

// Here kept is a byte count and also the index of the first byte cut off. When it reaches the end
// of the text nothing was cut, and the early return also keeps written[kept] inside the text
// below.
BrokenTail brokenTail(const std::string& written, std::size_t kept) {
    BrokenTail tail;
    if (kept >= written.size()) return tail;
    CPINFO codePage;
    // In a double-byte code page a trail byte can have the value of a lead byte, so the walk must
    // start at the beginning and step over pairs. With lead, trail, lead, trail and 3 bytes kept,
    // the lead at index 2 moves i to 3, which equals kept, and the tail is 1 byte of 2.
    if (GetCPInfo(CP_ACP, &codePage) && codePage.MaxCharSize == 2) {
        for (std::size_t i = 0; i < kept; ++i)
            if (IsDBCSLeadByte(static_cast<BYTE>(written[i])) && ++i == kept) tail = {1, 2};
        return tail;
    }
    auto continuation = [&written](std::size_t i) {
        return (static_cast<unsigned char>(written[i]) & 0xC0) == 0x80;
    };
    // If the first byte cut off does not continue a character, the cut falls between two
    // characters.
    if (!continuation(kept)) return tail;
    // Steps back over the continuation bytes that were kept, at most three, to find the lead byte
    // before them. For E3 81 82 at indexes 5 to 7 with 7 bytes kept, lead goes from 7 to 6 and
    // then to 5; the length is 3 and the tail is 2 bytes of 3.
    std::size_t lead = kept;
    while (lead > 0 && kept - lead < 3 && continuation(lead - 1)) --lead;
    // There are nothing but continuation bytes back to the start, so no lead byte exists to judge
    // by.
    if (lead == 0) return tail;
    --lead;
    const unsigned char first = static_cast<unsigned char>(written[lead]);
    // A byte below C0 gives length 0, which fails the next test, so a stray continuation byte
    // after plain text is not taken for a cut character.
    const std::size_t length = first >= 0xF0 && first < 0xF8 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    // The character must reach past the cut and also be complete in the written text; otherwise it
    // was already broken in the file and the cut is not the cause.
    if (length > kept - lead && lead + length <= written.size()) tail = {kept - lead, length};
    return tail;
}

// Gives the bytes as two-digit pairs with spaces between, such as "E3 81". The range is not
// checked, so from + count must not pass the end of the text.
std::string hexBytes(const std::string& text, std::size_t from, std::size_t count) {
    std::string hex;
    for (std::size_t i = from; i < from + count; ++i) {
        // Four bytes hold the longest piece: a space, two digits and the terminating null.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", hex.empty() ? "" : " ", static_cast<unsigned char>(text[i]));
        hex += byte;
    }
    return hex;
}

// A problem when the field kept the text only up to the middle of a character.
void checkCut(const ElementChecks& checks, const OutlineElement& element, const std::string& label,
              const char* attribute, const std::string& kept) {
    const std::string written = element.value(attribute);
    const BrokenTail tail = brokenTail(written, kept.size());
    // The stored text must be the beginning of the written one. If it is something else, its
    // length says nothing about where the attribute was cut.
    if (tail.bytes == 0 || written.compare(0, kept.size(), kept) != 0) return;
    checks.report().problem(
        checks.at(element.firstAttribute(attribute)->offset),
        label + ": " + attribute + " is cut in the middle of a character: the game gets the first " +
            numbered(static_cast<long long>(tail.bytes), "byte", "bytes") + " (" +
            hexBytes(written, kept.size() - tail.bytes, tail.bytes) + ") of a " + std::to_string(tail.character) +
            "-byte character at its end, which shows as a broken character");
}

// --- stadiums ---------------------------------------------------------------------------

// The attributes an entry is read by: those of its fields.
Names attributesOf(const FieldTable& fields) {
    // Taking the names from the field table keeps the attributes accepted here in step with the
    // fields shown by showRecord.
    Names names;
    for (const RecordField& field : fields) names.push_back(field.attribute);
    return names;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The fields that one entry set, as the record in memory holds them, by the selector's own
// field table; kept: the line's words for an entry that sets nothing.
void showRecord(const ElementChecks& checks, const OutlineElement& element, const FieldTable& fields,
                const std::uint8_t* record, const std::string& label, const char* kept, int depth) {
    // Goes through the field table rather than the element's attributes, so the line lists the
    // fields in table order. The values shown come from the record, while the file's text decides
    // whether a field is mentioned at all.
    checks.attributes(element, label, attributesOf(fields));
    noChildren(checks, element, label);
    std::vector<std::string> parts;
    for (const RecordField& field : fields) {
        const std::string text = element.value(field.attribute);
        // An empty value counts as a field that was not set, so whatever the record holds there is
        // left out of the line.
        if (text.empty()) continue;
        const std::string name = field.attribute;
        switch (field.kind) {
        case FieldKind::InlineText: {
            const char* at = reinterpret_cast<const char*>(record + field.offset);
            // The field may be full to its last byte with no terminating null, so the length is
            // bounded by the field's size, here in bytes.
            const std::string stored(at, strnlen(at, field.size));
            parts.push_back(name + " " + quoted(stored));
            checkCut(checks, element, label, field.attribute, stored);
            break;
        }
        case FieldKind::PointedText: {
            std::string stored;
            // A null pointer for an attribute that has text means the selector did not store it,
            // hence "dropped".
            parts.push_back(name + (pointedText(record + field.offset, stored) ? " " + quoted(stored) : " dropped"));
            break;
        }
        case FieldKind::Number: {
            const long long stored = storedNumber(record, field);
            parts.push_back(name + " " + std::to_string(stored));
            // For a number the field's size is passed on as a width in bits, unlike the byte size
            // of an inline text.
            checks.number(checks.at(element.firstAttribute(field.attribute)->offset), label + ": " + name, text,
                          stored, static_cast<int>(field.size));
            break;
        }
        }
    }
    checks.report().detail(depth, label + ": " + (parts.empty() ? std::string(kept) : joined(parts)));
}

void showStadium(const ElementChecks& checks, const OutlineElement& element, int k, int depth) {
    // The entry's position in the file is its record number: entry 3 is looked up three record
    // sizes past the start of the table. The caller keeps k below the table's count.
    showRecord(checks, element, stadiumFields(), hostBytes(HOST_STADIUM_TABLE + HOST_STADIUM_RECORD_SIZE * k),
               "stadium " + std::to_string(k), "nothing set, the game's record is kept", depth);
}

void showMusic(const ElementChecks& checks, const OutlineElement& element, int k, int depth) {
    showRecord(checks, element, musicFields(), hostBytes(HOST_MUSIC_TABLE + HOST_MUSIC_ENTRY_SIZE * k),
               "music " + std::to_string(k), "nothing set, the game's entry is kept", depth);
}

// Stadium and music files: a list of entries, each filling the next record of a host table.
template <typename Selector, typename Show>
void checkTableFile(CheckContext& context, const std::wstring& file, int depth, const char* section,
                    const char* entryName, const char* entryWord, int limit,
                    const std::string& consequence, const Names& entryNames, Show show) {
    // The ANSI form is for the report; the selector and the outline open the file by its wide
    // name.
    const std::string path = ansiText(file.c_str());
    SelectorRun run;
    runSelector(file, run, [](const wchar_t* name) {
        Selector selector;
        return selector.load(name);
    });
    const ElementChecks checks(context.report, run.outline, path, section);
    // Declared outside the block because the log step uses it too. When the section was not loaded
    // it stays empty, and the messages are placed at the file.
    std::vector<const OutlineElement*> entries;
    if (const OutlineElement* used = loadedSection(checks, run, section, depth, consequence)) {
        entries = listEntries(checks, *used, entryName, entryNames);
        // Surplus entries have no record behind them, so the smaller of the two counts bounds the
        // loop below.
        const int read = static_cast<int>(entries.size()) < limit ? static_cast<int>(entries.size()) : limit;
        context.report.info(depth, std::string(entryName) + " elements read: " + std::to_string(read) +
                                       " of " + std::to_string(limit));
        for (int k = 0; k < read; ++k) show(checks, *entries[k], k, depth);
        // The first entry left out has index limit. With 13 entries and a limit of 10, the message
        // stands at entry 10 and speaks of the 2 after it, 13 - 10 - 1.
        if (static_cast<int>(entries.size()) > limit)
            checks.report().problem(
                checks.at(*entries[limit]),
                std::string(entryWord) + " " + std::to_string(limit) + " and the " +
                    std::to_string(entries.size() - limit - 1) + " after it are not read: the game's table has " +
                    std::to_string(limit));
    }
    reportLog(checks, run.log, [&](const CapturedMessage& message) -> const OutlineElement* {
        // An item outside the entries, such as a negative one, belongs to no element. Entries past
        // the limit can still be matched, since the list holds them as well.
        const int k = message.item;
        return k >= 0 && k < static_cast<int>(entries.size()) ? entries[k] : nullptr;
    });
}

// --- exhibition categories ---------------------------------------------------------------

const Names listNames = {"NationCategory", "LeagueCategory"};
const Names categoryAttributes = {"text", "icon"};

// One list of the file and where its rows begin in the shared row table. The element is null when
// no such list is taken; the categories may number more than the rows that were stored.
struct CategoryList {
    const OutlineElement* element = nullptr;
    std::vector<const OutlineElement*> categories;
    int firstRow = 0;
};

void showCategory(const ElementChecks& checks, const OutlineElement& element, int row,
                  const char* kind, int depth) {
    const std::string label = "category " + std::to_string(row);
    checks.attributes(element, label, categoryAttributes);
    // The row is what the selector's run left in the shared state, so it must be the one filled
    // from this very element.
    const ExhibitionCategoryRow& stored = exhibitionCategoryState.rows[row];
    std::vector<const OutlineElement*> teams;
    for (const OutlineElement& child : element.children) {
        if (child.name == "team") teams.push_back(&child);
        else checks.unknown(child, "category", {"team"});
    }
    std::string ids;
    // Runs over the stored teams and pairs them with the file's team elements by position, so
    // elements past the stored count are not examined. Ids 5 and 9 give ": 5, 9"; without teams
    // the text stays empty.
    for (std::int32_t j = 0; j < stored.teamCount; ++j) {
        ids += (j ? ", " : ": ") + std::to_string(stored.teamIds[j]);
        if (j < static_cast<std::int32_t>(teams.size())) {
            const OutlineElement& team = *teams[j];
            const std::string teamLabel = label + ": team " + std::to_string(j);
            checks.attributes(team, teamLabel, {});
            noChildren(checks, team, teamLabel);
            // An empty element gets its own message, since there is no text to quote. Other
            // numbers are checked against 16 bits: 65541 does not fit, and its low 16 bits are 5.
            if (team.data.empty())
                checks.report().problem(checks.at(team), teamLabel + " has no number and reads as 0");
            else
                checks.number(checks.at(team), teamLabel, team.data, stored.teamIds[j], 16);
        }
    }
    // A null pointer means no text was stored, so there is no cut to look for.
    if (stored.text) checkCut(checks, element, label, "text", stored.text);
    if (stored.icon) checkCut(checks, element, label, "icon", stored.icon);
    checks.report().detail(depth, label + " (" + kind + "): text " +
                                      (stored.text ? quoted(stored.text) : std::string("none")) + ", icon " +
                                      quoted(stored.icon ? stored.icon : "") + ", " +
                                      numbered(stored.teamCount, "team", "teams") + ids);
}

void checkExhibition(CheckContext& context, const std::wstring& file, int depth) {
    const std::string consequence =
        ": the game's exhibition lists will be empty (the log still says it is loaded)";
    const std::string path = ansiText(file.c_str());
    SelectorRun run;
    // What the load read is not returned but found in exhibitionCategoryState, which the code
    // below reads.
    runSelector(file, run, ExhibitionCategorySelector::readDataFile);
    const char* const section = exhibitionCategoryModule.name;
    const ElementChecks checks(context.report, run.outline, path, section);
    // Index 0 is the nation list and index 1 the league list. Both elements stay null when the
    // section was not loaded, so the log step then finds no list and falls back to the file.
    CategoryList lists[2];
    const OutlineElement* used =
        loadedSection(checks, run, section, depth, consequence);
    if (used) {
        // The first NationCategory; the first LeagueCategory after it (or at all).
        const OutlineElement* nation = nullptr;
        const OutlineElement* league = nullptr;
        for (const OutlineElement& child : used->children)
            if (!nation && child.name == "NationCategory") nation = &child;
        // Without a NationCategory the search for the league list is open from the first child.
        // Otherwise it opens at the nation element: in the order league, nation, league, the
        // second league is taken.
        bool afterNation = nation == nullptr;
        for (const OutlineElement& child : used->children) {
            if (&child == nation) afterNation = true;
            if (afterNation && !league && child.name == "LeagueCategory") league = &child;
        }
        lists[0].element = nation;
        lists[1].element = league;
        // A LeagueCategory left over is either a repeat, which lies after the one taken, or comes
        // before the nation list. If none was taken, each one present comes before it, because a
        // later one would have been chosen.
        for (const OutlineElement& child : used->children) {
            if (&child == nation || &child == league) continue;
            if (child.name == "NationCategory")
                checks.skipped(child, "only the first NationCategory is read");
            else if (child.name == "LeagueCategory")
                checks.skipped(child, league && child.offset > league->offset
                                          ? "only the first LeagueCategory after the NationCategory is read"
                                          : "a LeagueCategory before the NationCategory is not read");
            else
                checks.unknown(child, section, listNames);
        }

        const ExhibitionCategoryState& state = exhibitionCategoryState;
        context.report.info(depth, "categories: " + std::to_string(state.nationCount) + " nation, " +
                                       std::to_string(state.leagueCount) + " league (" +
                                       std::to_string(state.nationCount + state.leagueCount) + " of " +
                                       std::to_string(EXHIBITION_ROW_COUNT) + " rows)");
        const std::int32_t counts[2] = {state.nationCount, state.leagueCount};
        const char* kinds[2] = {"nation", "league"};
        // Not reset between the lists, as the state keeps the league rows straight after the
        // nation rows.
        int row = 0;
        for (int list = 0; list < 2; ++list) {
            CategoryList& taken = lists[list];
            // With 4 nation rows shown, the league list starts at row 4. It is set before the test
            // for a missing list, so it is known for both.
            taken.firstRow = row;
            if (!taken.element) continue;
            checks.attributes(*taken.element, taken.element->name, {});
            taken.categories = listEntries(checks, *taken.element, "category", {"category"});
            // Stops at the smaller of the stored count and the categories in the file, so neither
            // a row without an element nor an element without a row is shown.
            for (std::int32_t k = 0; k < counts[list] && k < static_cast<std::int32_t>(taken.categories.size());
                 ++k, ++row)
                showCategory(checks, *taken.categories[k], row, kinds[list], depth);
        }
    }
    reportLog(checks, run.log, [&](const CapturedMessage& message) -> const OutlineElement* {
        // A row of the list it names (the nation rows come first, the league rows after
        // them); for the rest of a list, the first category left out.
        for (const CategoryList& list : lists) {
            if (!list.element || list.element->name != message.list) continue;
            // Turns the row number into a position in the list: item 5 of a league list that
            // starts at row 4 is its category 1.
            const int k = message.item - list.firstRow;
            return k >= 0 && k < static_cast<int>(list.categories.size()) ? list.categories[k] : nullptr;
        }
        return nullptr;
    });
}

} // namespace

// The module is recognised by its address, so the caller has to pass the module object itself and
// not a copy. For a module other than these three nothing is run or reported.
void checkDataFile(CheckContext& context, const KelmoraModule& module, const std::wstring& path, int depth) {
    if (&module == &stadiumSelectorModule)
        checkTableFile<StadiumSelector>(context, path, depth, module.name, "Stadium", "stadium", HOST_STADIUM_COUNT,
                                        ": the stadium table is left as the game has it", {"Stadium"}, showStadium);
    else if (&module == &musicSelectorModule)
        checkTableFile<MusicSelector>(context, path, depth, module.name, "Music", "music", HOST_MUSIC_COUNT,
                                      ": the music list is left as the game has it", {"Music"}, showMusic);
    else if (&module == &exhibitionCategoryModule)
        checkExhibition(context, path, depth);
}
