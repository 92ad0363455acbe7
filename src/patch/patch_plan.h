// A module's patch plan: every place the module writes in the game, in one table, and the
// one way of writing it: all of it or nothing.
//
// Applying a plan first looks at every place: it must lie inside the game's image, be
// readable, and hold the code the module expects (a place whose code is not known in full
// must at least not start a jump or call that leads outside the image: another program's
// hook). Only then are the bytes of every place saved and the places written in order;
// when one cannot be written, every place written before it gets its saved bytes back.
#ifndef KELMORA_PATCH_PATCH_PLAN_H
#define KELMORA_PATCH_PATCH_PLAN_H

#include "patch/host.h"
#include "patch/host_code.h"
#include "patch/image_extent.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class PlaceKind {
    Call,            // a call of the stub, a jump to the end, 0x90 up to the end
    Jump,            // a jump to the stub, 0x90 up to the end
    Fill,            // 0x90 over the whole place
    Value16,         // one 16-bit value
    Value32,         // one 32-bit value
    TableWriteBack,  // a whole host table, copied from the module's edited copy
    ImportEntry,     // the executable's own import entry (found in its import table)
};

// One place. For a call or jump the stub is the target; for a table write-back `source` is
// the module's copy of the table; for the import entry it is the replacement function, and
// the address is found when the plan is applied.
struct PatchPlace {
    PlaceKind kind;
    host::Address address;
    std::uint32_t length;     // bytes written (a call's or jump's end is address + length)
    const char* code;         // the code text expected there (patch/host.h), or nullptr
    const void* source;       // stub, table copy or replacement
    std::uint32_t value;      // Value16, Value32
    const char* importModule = nullptr;    // ImportEntry: "Kernel32.dll"
    const char* importFunction = nullptr;  // ImportEntry: "QueryPerformanceCounter"

    host::Address end() const { return address + length; }
    bool knownInFull() const { return code != nullptr; }
    // Places that start an instruction of the game's code: looked at for another program's
    // jump or call even when their code is not known in full.
    bool startsCode() const {
        return kind == PlaceKind::Call || kind == PlaceKind::Jump || kind == PlaceKind::Fill;
    }
};

// The places in the order they are written. Each module gives its plan by a function that
// holds the table as a local static (built on first use, whatever the order of start-up).
struct PatchPlan {
    const PatchPlace* places;
    std::size_t count;

    const PatchPlace* begin() const { return places; }
    const PatchPlace* end() const { return places + count; }
};

template <std::size_t N>
constexpr PatchPlan planOf(const PatchPlace (&places)[N]) {
    return PatchPlan{places, N};
}

// Builders for the plan tables.
template <typename Stub>
const void* stubAddress(Stub* stub) {
    return reinterpret_cast<const void*>(stub);
}
inline PatchPlace callPlace(host::Address site, host::Address end, const char* code, const void* stub) {
    return {PlaceKind::Call, site, end - site, code, stub, 0};
}
inline PatchPlace jumpPlace(host::Address site, host::Address continueAt, const char* code, const void* stub) {
    return {PlaceKind::Jump, site, continueAt - site, code, stub, 0};
}
inline PatchPlace fillPlace(host::Address address, std::uint32_t length) {
    return {PlaceKind::Fill, address, length, nullptr, nullptr, 0};
}
inline PatchPlace value16Place(host::Address address, std::uint16_t value) {
    return {PlaceKind::Value16, address, 2, nullptr, nullptr, value};
}
inline PatchPlace value32Place(host::Address address, std::uint32_t value) {
    return {PlaceKind::Value32, address, 4, nullptr, nullptr, value};
}
inline PatchPlace tablePlace(host::Address address, std::uint32_t length, const void* copy) {
    return {PlaceKind::TableWriteBack, address, length, nullptr, copy, 0};
}
inline PatchPlace importPlace(const char* module, const char* function, const void* replacement) {
    return {PlaceKind::ImportEntry, 0, 4, nullptr, replacement, 0, module, function};
}

// What applying a plan came to.
struct [[nodiscard]] PlanResult {
    enum Outcome {
        Written,       // every place written
        Refused,       // a place differs from what the module expects: nothing written
        NotTheGame,    // a place lies outside the program's image: nothing written
        NoImportEntry, // the executable does not import the function: nothing written
        WriteFailed,   // a place could not be written: every place is as it was
    };
    Outcome outcome = Written;
    SiteMismatch mismatch;         // Refused
    host::Address place = 0;       // NotTheGame, WriteFailed: the place
    unsigned long error = 0;       // WriteFailed: the system's error code
    ImageExtent image;             // NotTheGame: the program's image
    const PatchPlace* at = nullptr; // every outcome but Written: the place concerned

    bool written() const { return outcome == Written; }
    // Why nothing was written, for the module's log line: "the game's code at 0x... is ...",
    // "this program is not the game (...)" or "kelmora could not write at 0x... (...)".
    std::string reason() const;
};

// Where the game's code is read: the running program's memory, or an executable file as the
// system loader would map it. The plug-in, the checker and the launcher judge the game's code
// through this one view, so that they reach the same verdict.
struct GameCode {
    ImageExtent image;       // where the game lies (or would lie)
    SiteReader read;
    void* context;
    bool loaded;             // the running program: its import entries are looked at too

    // The running program's own memory.
    static GameCode running() { return GameCode{mainImageExtent(), readHostMemory, nullptr, true}; }
};

// How many of the plan's places whose code is known in full hold that code (nothing written).
std::size_t matchingKnownPlaces(const PatchPlan& plan, const ImageExtent& image);
std::size_t matchingKnownPlaces(const PatchPlan& plan, const GameCode& code);

// Looks at every place, then writes them all or none (see the top of the file). image is
// where the game lies; the import entry is searched in the image at its base.
PlanResult applyPatchPlan(const PatchPlan& plan, const ImageExtent& image);
inline PlanResult applyPatchPlan(const PatchPlan& plan) { return applyPatchPlan(plan, mainImageExtent()); }

// Only the look, on the running program: true when every place lies inside the image, is
// readable and holds what the module expects; otherwise result says why. Nothing is written.
bool planMatches(const PatchPlan& plan, const ImageExtent& image, PlanResult* result = nullptr);

// The same look through read (the game's executable file, for one): image is where the file's
// image would lie. The import entry, which only the loaded image has, is not looked at.
bool planMatches(const PatchPlan& plan, const ImageExtent& image, SiteReader read, void* context,
                 PlanResult* result);
// The look through the view: the running program's, or an executable file's.
bool planMatches(const PatchPlan& plan, const GameCode& code, PlanResult* result);

#endif
