#include "core/first_copy.h"

#include "core/debug_log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using LogText = void (*)(const char* text);

// The marker's contents: a section of the paging file, private to nobody but named for
// this process alone.
struct FirstCopyMarker {
    char tag[8];          // "kelmora"
    DWORD size;           // of this record, so that another layout is never read as this one
    HMODULE module;       // the first copy
    LogText logText;      // into its DebugLog; null once it is unloaded
};

constexpr char markerTag[8] = "kelmora";

HANDLE markerSection = nullptr;
FirstCopyMarker* ownMarker = nullptr;

void logOneText(const char* text) { DebugLog("%s", text); }

std::string moduleFile(HMODULE module) {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return std::string(path, length < MAX_PATH ? length : MAX_PATH);
}

// The headers of a module loaded in this process, as the loader mapped them.
const IMAGE_NT_HEADERS* imageHeaders(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// The first copy's way to its log. The marker is named, so another program could have made
// it: its function is called only when it lies in a module loaded here, not this one, of
// this very build (the same image, the function at the same place in it).
LogText firstCopysLog(const FirstCopyMarker& marker, HMODULE self) {
    if (std::memcmp(marker.tag, markerTag, sizeof markerTag) != 0 || marker.size != sizeof marker) return nullptr;
    if (!marker.logText || marker.module == self || !self) return nullptr;
    HMODULE holder = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(marker.logText), &holder) ||
        holder != marker.module)
        return nullptr;
    const auto offset = [](LogText function, HMODULE module) {
        return reinterpret_cast<std::uintptr_t>(function) - reinterpret_cast<std::uintptr_t>(module);
    };
    const IMAGE_NT_HEADERS* first = imageHeaders(marker.module);
    const IMAGE_NT_HEADERS* own = imageHeaders(self);
    if (offset(marker.logText, marker.module) != offset(logOneText, self) ||
        first->FileHeader.TimeDateStamp != own->FileHeader.TimeDateStamp ||
        first->OptionalHeader.SizeOfImage != own->OptionalHeader.SizeOfImage)
        return nullptr;
    return marker.logText;
}

void reportSecondCopy(HANDLE section, HMODULE self) {
    auto* marker = static_cast<FirstCopyMarker*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(FirstCopyMarker)));
    if (!marker) return;
    if (const LogText logText = firstCopysLog(*marker, self)) {
        const std::string line = "kelmora: another copy of the plug-in (" + moduleFile(self) +
                                 ") was loaded into this game; it does nothing, the copy loaded first (" +
                                 moduleFile(marker->module) + ") does the work\n";
        logText(line.c_str());
    }
    UnmapViewOfFile(marker);
}

} // namespace

bool claimFirstCopy(HMODULE self) {
    char name[64];
    std::snprintf(name, sizeof name, "Local\\kelmora-plug-in-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    const HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FirstCopyMarker), name);
    // Without a marker no other copy can be told apart: this one works as the only one.
    if (!section) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        reportSecondCopy(section, self);
        CloseHandle(section);
        return false;
    }
    auto* marker = static_cast<FirstCopyMarker*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(FirstCopyMarker)));
    if (marker) {
        std::memcpy(marker->tag, markerTag, sizeof markerTag);
        marker->size = sizeof *marker;
        marker->module = self;
        marker->logText = logOneText;
    }
    // Kept open for the life of the process: the marker lives as long as a handle does.
    markerSection = section;
    ownMarker = marker;
    return true;
}

void releaseFirstCopy() {
    if (ownMarker) ownMarker->logText = nullptr;
}
