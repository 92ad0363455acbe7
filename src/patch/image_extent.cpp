#include "patch/image_extent.h"

#include <windows.h>

ImageExtent mainImageExtent() {
    const auto* module = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(module + dos->e_lfanew);
    ImageExtent image;
    image.base = static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(module));
    image.size = headers->OptionalHeader.SizeOfImage;
    return image;
}
