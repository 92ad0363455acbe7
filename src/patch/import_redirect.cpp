#include "patch/import_redirect.h"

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

bool isReadableProtection(DWORD protection) {
    if (protection & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// An import entry may hold any value; its target is peeked at only when committed and
// readable, so that a stale or bogus entry cannot fault.
bool isReadable(std::uint32_t address, std::size_t length) {
    std::uint64_t position = address;
    const std::uint64_t end = position + length;
    while (position < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(pointerTo<const void>(static_cast<std::uint32_t>(position)), &region,
                         sizeof region) == 0)
            return false;
        if (region.State != MEM_COMMIT || !isReadableProtection(region.Protect)) return false;
        position = addressOf(region.BaseAddress) + static_cast<std::uint64_t>(region.RegionSize);
    }
    return true;
}

// The loaded image's extent; every read of the import structures stays inside it.
class ImageExtent {
public:
    ImageExtent(std::uint32_t base, std::uint32_t size) : begin_(base), end_(std::uint64_t{base} + size) {}
    bool holds(std::uint64_t address, std::uint64_t length) const {
        return address >= begin_ && address <= end_ && length <= end_ - address;
    }
    std::uint64_t bytesFrom(std::uint64_t address) const { return holds(address, 0) ? end_ - address : 0; }

private:
    std::uint64_t begin_;
    std::uint64_t end_;
};

bool namesModule(const ImageExtent& image, std::uint32_t nameAddress, const char* moduleName) {
    const std::size_t compared = std::strlen(moduleName) + 1;  // the terminating NUL included
    if (image.bytesFrom(nameAddress) < compared) return false;
    return _strnicmp(pointerTo<const char>(nameAddress), moduleName, compared) == 0;
}

// The place that leads to target in one module's import address table: the entry itself,
// or the operand of the push stub it points to. 0 when no entry before the end does.
std::uint32_t findPlace(const ImageExtent& image, std::uint32_t table, std::uint32_t target) {
    for (std::uint32_t entry = table; image.holds(entry, sizeof(std::uint32_t));
         entry += sizeof(std::uint32_t)) {
        const std::uint32_t value = read32(entry);
        if (value == 0) return 0;
        if (value == target) return entry;
        if (isReadable(value, kPushStubLength) &&
            *pointerTo<const std::uint8_t>(value) == kPushImmediateOpcode && read32(value + 1) == target)
            return value + 1;
    }
    return 0;
}

// Stores value at place with the protection of the place's whole region set to
// read-write for the moment of the store.
bool storeWithinRegion(std::uint32_t place, std::uint32_t value) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(pointerTo<const void>(place), &region, sizeof region) == 0) return false;
    // A place that runs into the next region could meet a protection left unchanged.
    const std::uint64_t regionEnd = addressOf(region.BaseAddress) + std::uint64_t{region.RegionSize};
    if (place + std::uint64_t{sizeof value} > regionEnd) return false;
    DWORD previous = 0;
    if (!VirtualProtect(region.BaseAddress, region.RegionSize, PAGE_READWRITE, &previous))
        return false;
    // One store: a host thread calling through the place sees the old or the new address.
    *pointerTo<volatile std::uint32_t>(place) = value;
    DWORD ignored = 0;
    VirtualProtect(region.BaseAddress, region.RegionSize, previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), pointerTo<const void>(place), sizeof value);
    return true;
}

} // namespace

bool patchImportEntry(const char* moduleName, std::uint32_t target, std::uint32_t replacement,
                      std::uint32_t imageBase) {
    if (!moduleName || target == 0 || imageBase == 0) return false;
    void* base = pointerTo<void>(imageBase);
    const IMAGE_NT_HEADERS* headers = ImageNtHeader(base);
    if (!headers || headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;
    const ImageExtent image(imageBase, headers->OptionalHeader.SizeOfImage);

    ULONG directorySize = 0;
    const void* directory =
        ImageDirectoryEntryToData(base, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &directorySize);
    if (!directory) return false;

    for (std::uint32_t descriptor = addressOf(directory);
         image.holds(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* fields = pointerTo<const IMAGE_IMPORT_DESCRIPTOR>(descriptor);
        if (fields->Name == 0) return false;
        if (!namesModule(image, imageBase + fields->Name, moduleName)) continue;
        // Only the first descriptor that names the module is searched.
        const std::uint32_t place = findPlace(image, imageBase + fields->FirstThunk, target);
        return place != 0 && storeWithinRegion(place, replacement);
    }
    return false;
}

bool redirectImport(const char* moduleName, const char* functionName, const void* replacement) {
    HMODULE module = GetModuleHandleA(moduleName);  // only a module that is already loaded
    if (!module || !functionName) return false;
    FARPROC target = GetProcAddress(module, functionName);
    if (!target) return false;
    return patchImportEntry(moduleName, addressOf(reinterpret_cast<const void*>(target)),
                            addressOf(replacement), addressOf(GetModuleHandleA(nullptr)));
}
