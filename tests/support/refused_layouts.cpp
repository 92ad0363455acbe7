#include "support/refused_layouts.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace {

IMAGE_NT_HEADERS32* headersOf(std::string& image) {
    if (image.size() < sizeof(IMAGE_DOS_HEADER)) throw std::runtime_error("no executable");
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > image.size())
        throw std::runtime_error("no executable");
    return reinterpret_cast<IMAGE_NT_HEADERS32*>(&image[static_cast<std::size_t>(dos->e_lfanew)]);
}

} // namespace

std::string withMisalignedSection(std::string image) {
    IMAGE_NT_HEADERS32* headers = headersOf(image);
    const WORD count = headers->FileHeader.NumberOfSections;
    if (count == 0) throw std::runtime_error("no section to move");
    IMAGE_SECTION_HEADER* last = IMAGE_FIRST_SECTION(headers) + (count - 1);
    last->VirtualAddress += 0x200;
    return image;
}

std::string withoutSections(std::string image) {
    headersOf(image)->FileHeader.NumberOfSections = 0;
    return image;
}
