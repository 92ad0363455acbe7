#include "patch/import_redirect.h"

#include "patch/host_code.h"
#include "patch/host_patcher.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstring>

static_assert(sizeof(void*) == sizeof(std::uint32_t), "the plug-in is a 32-bit image");

namespace {

constexpr std::uint8_t kPushImmediateOpcode = 0x68;  // push imm32: the stub's first byte
constexpr std::size_t kPushStubLength = 5;

std::uint32_t addressOf(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <typename T> T* pointerTo(std::uint32_t address) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

std::uint32_t read32(std::uint32_t address) {
    std::uint32_t value;
    std::memcpy(&value, pointerTo<const void>(address), sizeof value);
    return value;
}

// Every read of the import structures stays inside the loaded image's extent.
std::uint64_t bytesFrom(const ImageExtent& image, std::uint64_t address) {
    return image.holds(address, 0) ? std::uint64_t{image.base} + image.size - address : 0;
}

bool namesModule(const ImageExtent& image, std::uint32_t nameAddress, const char* moduleName) {
    const std::size_t compared = std::strlen(moduleName) + 1;  // the terminating NUL included
    if (bytesFrom(image, nameAddress) < compared) return false;
    return _strnicmp(pointerTo<const char>(nameAddress), moduleName, compared) == 0;
}

// The route to target in one module's import address table: the entry that holds it, or
// the entry that holds the address of a push stub of it. None when no entry before the end
// does.
ImportRoute findRoute(const ImageExtent& image, std::uint32_t table, std::uint32_t target) {
    ImportRoute route;
    for (std::uint32_t entry = table; image.holds(entry, sizeof(std::uint32_t));
         entry += sizeof(std::uint32_t)) {
        const std::uint32_t value = read32(entry);
        if (value == 0) return route;
        if (value == target) {
            route.entry = route.place = entry;
            return route;
        }
        // An entry may hold any value: its target is peeked at only when committed and readable.
        if (isReadableHostRange(value, kPushStubLength) &&
            *pointerTo<const std::uint8_t>(value) == kPushImmediateOpcode && read32(value + 1) == target) {
            route.entry = entry;
            route.stub = value;
            // Only the image's own code is written; a stub elsewhere is left to its module.
            route.place = image.holds(value, kPushStubLength) ? value + 1 : entry;
            return route;
        }
    }
    return route;
}

} // namespace

ImportRoute findImportRoute(const char* moduleName, std::uint32_t target, std::uint32_t imageBase) {
    if (!moduleName || target == 0 || imageBase == 0) return {};
    void* base = pointerTo<void>(imageBase);
    const IMAGE_NT_HEADERS* headers = ImageNtHeader(base);
    if (!headers || headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return {};
    const ImageExtent image{imageBase, headers->OptionalHeader.SizeOfImage};

    ULONG directorySize = 0;
    const void* directory =
        ImageDirectoryEntryToData(base, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &directorySize);
    if (!directory) return {};

    for (std::uint32_t descriptor = addressOf(directory);
         image.holds(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* fields = pointerTo<const IMAGE_IMPORT_DESCRIPTOR>(descriptor);
        if (fields->Name == 0) return {};
        if (!namesModule(image, imageBase + fields->Name, moduleName)) continue;
        // Only the first descriptor that names the module is searched.
        return findRoute(image, imageBase + fields->FirstThunk, target);
    }
    return {};
}

ImportRoute findImportRouteOf(const char* moduleName, const char* functionName, std::uint32_t imageBase) {
    HMODULE module = GetModuleHandleA(moduleName);  // only a module that is already loaded
    if (!module || !functionName) return {};
    FARPROC target = GetProcAddress(module, functionName);
    if (!target) return {};
    return findImportRoute(moduleName, addressOf(reinterpret_cast<const void*>(target)), imageBase);
}

std::uint32_t findImportPlace(const char* moduleName, const char* functionName, std::uint32_t imageBase) {
    return findImportRouteOf(moduleName, functionName, imageBase).place;
}

bool patchImportEntry(const char* moduleName, std::uint32_t target, std::uint32_t replacement,
                      std::uint32_t imageBase) {
    const std::uint32_t place = findImportRoute(moduleName, target, imageBase).place;
    // One store: a host thread calling through the place sees the old or the new address.
    return place != 0 && HostPatcher::write32(place, replacement);
}

bool redirectImport(const char* moduleName, const char* functionName, const void* replacement) {
    const std::uint32_t place =
        findImportPlace(moduleName, functionName, addressOf(GetModuleHandleA(nullptr)));
    return place != 0 && HostPatcher::write32(place, addressOf(replacement));
}
