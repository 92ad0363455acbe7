#include "patch/patch_plan.h"

#include "patch/host_patcher.h"
#include "patch/import_redirect.h"
#include "core/system_text.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

const std::uint8_t* bytesAt(host::Address address) {
    return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

// The place's address: fixed, or for the import entry the executable's own entry that leads
// to the function (0 when there is none).
host::Address resolvedAddress(const PatchPlace& place, const ImageExtent& image) {
    if (place.kind != PlaceKind::ImportEntry) return place.address;
    return findImportPlace(place.importModule, place.importFunction, image.base);
}

bool writePlace(const PatchPlace& place, host::Address at) {
    switch (place.kind) {
    case PlaceKind::Call:
        return HostPatcher::installCall(at, HostPatcher::addressOf(place.source), place.end());
    case PlaceKind::Jump:
        return HostPatcher::installJump(at, HostPatcher::addressOf(place.source), place.length);
    case PlaceKind::Fill:
        return HostPatcher::fillNops(at, place.length);
    case PlaceKind::Value16:
        return HostPatcher::write16(at, static_cast<std::uint16_t>(place.value));
    case PlaceKind::Value32:
        return HostPatcher::write32(at, place.value);
    case PlaceKind::TableWriteBack:
        return HostPatcher::writeBytes(at, place.source, place.length);
    case PlaceKind::ImportEntry:
        return HostPatcher::write32(at, HostPatcher::addressOf(place.source));
    }
    return false;
}

std::string hexRange(const ImageExtent& image) {
    return hexAddress(image.base) + "-" + hexAddress(image.base + image.size);
}

// One place looked at through read. Known code is compared in full. Otherwise the place must
// be readable, and one that starts an instruction must not start another program's jump or
// call: the game's own code never leads out of its image there.
bool placeLooksAsExpected(const PatchPlace& place, host::Address at, const ImageExtent& image,
                          SiteReader read, void* context, SiteMismatch* mismatch) {
    if (place.knownInFull()) {
        const host::SiteCode site{at, place.code};
        return compareSites(&site, 1, read, context, mismatch);
    }
    SiteMismatch found;
    found.site = at;
    std::vector<std::uint8_t> bytes(place.length);
    found.readable = read(context, at, bytes.data(), bytes.size());
    if (found.readable) {
        const std::size_t branch =
            place.startsCode() ? branchLeavesImage(bytes.data(), bytes.size(), at, image, &found.leadsTo) : 0;
        if (branch == 0) return true;
        found.leavesImage = true;
        found.length = branch;  // the other program's jump or call, as found
        std::memcpy(found.found, bytes.data(), branch);
    }
    if (mismatch) *mismatch = found;
    return false;
}

// The places whose code is known in full first (they tell another build most plainly), then
// the others, each group in the plan's order.
bool lookAtPlan(const PatchPlan& plan, const ImageExtent& image, SiteReader read, void* context,
                bool loaded, PlanResult* result) {
    PlanResult found;
    for (const bool known : {true, false}) {
        for (const PatchPlace& place : plan) {
            if (place.knownInFull() != known) continue;
            if (place.kind == PlaceKind::ImportEntry && !loaded) continue;
            const host::Address at = resolvedAddress(place, image);
            if (place.kind == PlaceKind::ImportEntry && at == 0) {
                found.outcome = PlanResult::NoImportEntry;
            } else if (!image.holds(at, place.length)) {
                found.outcome = PlanResult::NotTheGame;
                found.place = at;
                found.image = image;
            } else if (!placeLooksAsExpected(place, at, image, read, context, &found.mismatch)) {
                found.outcome = PlanResult::Refused;
            } else {
                continue;
            }
            found.at = &place;
            if (result) *result = found;
            return false;
        }
    }
    if (result) *result = found;
    return true;
}

// A place of the plan and what it held before the plan was written.
struct SavedPlace {
    host::Address address;
    std::vector<std::uint8_t> bytes;
};

} // namespace

std::string PlanResult::reason() const {
    switch (outcome) {
    case Written:
        return {};
    case Refused:
        return mismatch.describe();
    case NotTheGame:
        return "this program is not the game (" + hexAddress(place) + " lies outside its image, " +
               hexRange(image) + ")";
    case NoImportEntry:
        return std::string("the program's executable does not import ") +
               (at && at->importFunction ? at->importFunction : "the function") + " from " +
               (at && at->importModule ? at->importModule : "its module");
    case WriteFailed:
        return "kelmora could not write at " + hexAddress(place) + " (" + systemErrorText(error) +
               "); every place is as it was";
    }
    return {};
}

bool planMatches(const PatchPlan& plan, const ImageExtent& image, PlanResult* result) {
    return lookAtPlan(plan, image, readHostMemory, nullptr, true, result);
}

bool planMatches(const PatchPlan& plan, const ImageExtent& image, SiteReader read, void* context,
                 PlanResult* result) {
    return lookAtPlan(plan, image, read, context, false, result);
}

bool planMatches(const PatchPlan& plan, const GameCode& code, PlanResult* result) {
    return lookAtPlan(plan, code.image, code.read, code.context, code.loaded, result);
}

std::size_t matchingKnownPlaces(const PatchPlan& plan, const GameCode& code) {
    std::size_t matching = 0;
    for (const PatchPlace& place : plan) {
        if (!place.knownInFull() || !code.image.holds(place.address, place.length)) continue;
        const host::SiteCode site{place.address, place.code};
        if (compareSites(&site, 1, code.read, code.context, nullptr)) ++matching;
    }
    return matching;
}

std::size_t matchingKnownPlaces(const PatchPlan& plan, const ImageExtent& image) {
    return matchingKnownPlaces(plan, GameCode{image, readHostMemory, nullptr, true});
}

PlanResult applyPatchPlan(const PatchPlan& plan, const ImageExtent& image) {
    PlanResult result;
    if (!planMatches(plan, image, &result)) return result;

    std::vector<SavedPlace> saved;
    saved.reserve(plan.count);
    for (const PatchPlace& place : plan) {
        const host::Address at = resolvedAddress(place, image);
        const std::uint8_t* bytes = bytesAt(at);
        saved.push_back(SavedPlace{at, std::vector<std::uint8_t>(bytes, bytes + place.length)});
    }
    for (std::size_t i = 0; i < plan.count; ++i) {
        if (writePlace(plan.places[i], saved[i].address)) continue;
        result.outcome = PlanResult::WriteFailed;
        result.at = &plan.places[i];
        result.place = saved[i].address;
        result.error = GetLastError();
        // Back to what the game held, the last written first.
        for (std::size_t k = i; k-- > 0;)
            HostPatcher::writeBytes(saved[k].address, saved[k].bytes.data(),
                                    static_cast<std::uint32_t>(saved[k].bytes.size()));
        return result;
    }
    return result;
}
