#include "tools/executable_check.h"

#include "startup/kelmora_modules.h"
#include "core/system_text.h"
#include "tools/executable_file.h"
#include "patch/patch_plan.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

struct ReadContext {
    ExecutableFile* file;
    std::string why;          // the last read that found no file bytes
    bool zeroFilled = false;  // the last read met the zeros after a section's file bytes
};

// The bytes the loaded image holds: the zeros after a section's file bytes included, as the
// plug-in would find them in memory.
bool readFromFile(void* context, host::Address address, std::uint8_t* bytes, std::size_t length) {
    auto* read = static_cast<ReadContext*>(context);
    if (read->file->readImage(address, bytes, length, &read->why, &read->zeroFilled)) return true;
    if (!read->zeroFilled) return false;
    std::memset(bytes, 0, length);
    return true;
}

} // namespace

std::vector<host::Address> ModuleCodeVerdict::lookedAtOnlyPlaces() const {
    std::vector<host::Address> places;
    for (const PatchPlace& place : module->plan())
        if (!place.knownInFull() && place.startsCode()) places.push_back(place.address);
    return places;
}

std::string ModuleCodeVerdict::lookedAtOnly() const {
    std::vector<std::string> places;
    for (const host::Address address : lookedAtOnlyPlaces()) places.push_back(hexAddress(address));
    if (places.empty()) return {};
    std::string list;
    for (std::size_t i = 0; i < places.size(); ++i)
        list += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
    return std::string(module->name) + ": " + list + " compared only this far: no other program's jump or "
           "call there (kelmora does not know the game's code there in full)";
}

std::string ModuleCodeVerdict::line() const {
    const std::string name = module ? module->name : "?";
    if (matches) return name + ": the game's code is the build kelmora is made for";
    return name + ": " + reason + "; kelmora will patch nothing of this module";
}

bool ExecutableVerdict::allMatch() const {
    if (!comparable) return false;
    for (const ModuleCodeVerdict& verdict : modules)
        if (!verdict.matches) return false;
    return true;
}

namespace {

// A place the file holds no bytes for is named so, not by the zeros the loader puts there.
std::string unreadPlace(void* context, const PlanResult& result) {
    const auto* read = static_cast<const ReadContext*>(context);
    const bool noFileBytes = !result.mismatch.readable || (read->zeroFilled && !result.mismatch.leavesImage);
    return result.outcome == PlanResult::Refused && noFileBytes ? read->why : std::string();
}

} // namespace

ExecutableVerdict checkExecutableFile(const std::string& path) {
    ExecutableVerdict verdict;
    ExecutableFile file(path);
    if (!file.open()) {
        verdict.problem = file.problem();
        return verdict;
    }
    verdict.comparable = true;
    ReadContext context{&file, std::string()};
    verdict.judged = judgeGameCode(GameCode{file.image(), readFromFile, &context, false}, unreadPlace);
    for (const ModuleGameVerdict& judged : verdict.judged.modules) {
        if (!judged.module->comparesCode) continue;
        ModuleCodeVerdict moduleVerdict;
        moduleVerdict.module = judged.module;
        moduleVerdict.matches = judged.patches;
        moduleVerdict.mismatch = judged.result.mismatch;
        moduleVerdict.reason = judged.reason;
        verdict.modules.push_back(moduleVerdict);
    }
    return verdict;
}

std::vector<std::string> executableFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*.exe").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> findGameExecutables(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : executableFilesIn(folder)) {
        const std::string path = folder + "\\" + name;
        ExecutableFile file(path);
        if (!file.open()) continue;
        // Bytes at every site: the file is laid out as the game's image. Bytes at only
        // some of them is any program large enough to reach the game's lowest addresses.
        bool holdsEverySite = true;
        for (const KelmoraModule& module : kelmoraModules) {
            if (!module.comparesCode) continue;
            for (const PatchPlace& place : module.plan())
                holdsEverySite = holdsEverySite && file.holdsFileBytes(place.address);
        }
        if (holdsEverySite) found.push_back(path);
    }
    return found;
}
