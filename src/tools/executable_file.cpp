#include "tools/executable_file.h"

#include "core/system_text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// The fixed-size records of a PE32 image that the reader uses (offsets in bytes).
struct PeLayout {
    static constexpr std::uint32_t dosHeaderSize = 64;
    static constexpr std::uint32_t dosMagic = 0x5A4D;          // "MZ" at 0
    static constexpr std::uint32_t newHeaderOffset = 0x3C;     // 32-bit file offset of "PE\0\0"
    static constexpr std::uint32_t peSignature = 0x00004550;   // "PE\0\0"
    static constexpr std::uint32_t fileHeaderSize = 20;        // after the signature
    static constexpr std::uint32_t machineI386 = 0x14C;        // file header +0 (16-bit)
    static constexpr std::uint32_t sectionCountField = 2;      // file header +2 (16-bit)
    static constexpr std::uint32_t optionalSizeField = 16;     // file header +16 (16-bit)
    static constexpr std::uint32_t characteristicsField = 18;  // file header +18 (16-bit)
    static constexpr std::uint32_t dllFlag = 0x2000;
    static constexpr std::uint32_t pe32Magic = 0x10B;          // optional header +0 (16-bit)
    static constexpr std::uint32_t pe64Magic = 0x20B;
    static constexpr std::uint32_t imageBaseField = 28;        // optional header (32-bit fields)
    static constexpr std::uint32_t sectionAlignmentField = 32;
    static constexpr std::uint32_t imageSizeField = 56;
    static constexpr std::uint32_t headersSizeField = 60;
    static constexpr std::uint32_t minimumOptionalSize = 96;
    static constexpr std::uint32_t directoryCountField = 92;   // optional header (32-bit)
    static constexpr std::uint32_t directoriesField = 96;      // 8 bytes each: address, size
    static constexpr std::uint32_t clrDirectory = 14;          // the CLR runtime header of a .NET image
    static constexpr std::uint32_t sectionHeaderSize = 40;
    static constexpr std::uint32_t sectionVirtualSize = 8;     // section header fields (32-bit)
    static constexpr std::uint32_t sectionVirtualAddress = 12;
    static constexpr std::uint32_t sectionRawSize = 16;
    static constexpr std::uint32_t sectionRawPointer = 20;
    static constexpr std::uint32_t maxSections = 96;
    static constexpr std::uint32_t rawPointerUnit = 512;       // the loader rounds pointers down to it
};

std::uint32_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

std::uint64_t roundedUp(std::uint64_t value, std::uint32_t unit) {
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

bool noCode(host::Address address, std::string* why, const char* reason) {
    if (why) *why = "the file holds no code at " + hexAddress(address) + " (" + reason + ")";
    return false;
}

} // namespace

ImageKind imageKindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ImageKind::Missing;
    std::ifstream file(path, std::ios::binary);
    if (!file) return ImageKind::Unreadable;
    auto readAt = [&file](std::uint32_t offset, std::size_t length, std::vector<std::uint8_t>& bytes) {
        bytes.assign(length, 0);
        file.clear();
        file.seekg(offset);
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        return static_cast<std::size_t>(file.gcount()) == length;
    };
    std::vector<std::uint8_t> dos;
    if (!readAt(0, PeLayout::dosHeaderSize, dos) || read16(dos, 0) != PeLayout::dosMagic) return ImageKind::NotPe;
    const std::int32_t peOffset = static_cast<std::int32_t>(read32(dos, PeLayout::newHeaderOffset));
    // The PE signature, the file header and the optional header's magic follow each other.
    std::vector<std::uint8_t> header;
    if (peOffset <= 0 || !readAt(static_cast<std::uint32_t>(peOffset), 4 + PeLayout::fileHeaderSize + 2, header) ||
        read32(header, 0) != PeLayout::peSignature)
        return ImageKind::NotPe;
    const std::uint32_t magic = read16(header, 4 + PeLayout::fileHeaderSize);
    if (magic == PeLayout::pe64Magic) return ImageKind::Pe64;
    if (magic != PeLayout::pe32Magic) return ImageKind::NotPe;
    if (read16(header, 4) != PeLayout::machineI386) return ImageKind::OtherMachine;
    if (read16(header, 4 + PeLayout::characteristicsField) & PeLayout::dllFlag) return ImageKind::Library32;
    // A CLR runtime header makes Windows hand the program to the .NET runtime.
    const std::uint32_t optionalSize = read16(header, 4 + PeLayout::optionalSizeField);
    const std::uint32_t clrAt = PeLayout::directoriesField + PeLayout::clrDirectory * 8;
    std::vector<std::uint8_t> optional;
    if (optionalSize >= clrAt + 8 &&
        readAt(static_cast<std::uint32_t>(peOffset) + 4 + PeLayout::fileHeaderSize, clrAt + 8, optional) &&
        read32(optional, PeLayout::directoryCountField) > PeLayout::clrDirectory && read32(optional, clrAt) != 0)
        return ImageKind::DotNetProgram;
    return ImageKind::Program32;
}

ExecutableFile::ExecutableFile(const std::string& path) : file_(path, std::ios::binary) {}

bool ExecutableFile::open() {
    if (!file_) return fail("cannot be opened");
    file_.seekg(0, std::ios::end);
    const std::streamoff size = file_.tellg();
    if (size < 0) return fail("cannot be read");
    size_ = static_cast<std::uint64_t>(size);

    std::vector<std::uint8_t> dos;
    if (!readAt(0, PeLayout::dosHeaderSize, dos)) return fail("is not a PE32 image (too short for an executable's header)");
    if (read16(dos, 0) != PeLayout::dosMagic) return fail("is not a PE32 image (no MZ header)");
    const std::uint32_t peOffset = read32(dos, PeLayout::newHeaderOffset);
    std::vector<std::uint8_t> header;
    if (!readAt(peOffset, 4 + PeLayout::fileHeaderSize, header))
        return fail("is truncated: it ends before its PE header");
    if (read32(header, 0) != PeLayout::peSignature) return fail("is not a PE32 image (no PE signature)");
    if (read16(header, 4) != PeLayout::machineI386)
        return fail("is not a PE32 image for 32-bit x86 (another machine type)");
    const std::uint32_t sectionCount = read16(header, 4 + PeLayout::sectionCountField);
    const std::uint32_t optionalSize = read16(header, 4 + PeLayout::optionalSizeField);
    if (optionalSize < PeLayout::minimumOptionalSize)
        return fail("is not a PE32 image (its optional header is too short)");
    // No sections is an image the loader maps (its headers only); more than it takes is none.
    windowsRefuses_ = sectionCount > PeLayout::maxSections;
    if (windowsRefuses_) return fail("is not a PE32 image (" + std::to_string(sectionCount) + " sections)");

    const std::uint64_t optionalOffset = static_cast<std::uint64_t>(peOffset) + 4 + PeLayout::fileHeaderSize;
    std::vector<std::uint8_t> optional;
    if (!readAt(optionalOffset, optionalSize, optional))
        return fail("is truncated: it ends inside its optional header");
    if (read16(optional, 0) != PeLayout::pe32Magic)
        return fail("is not a PE32 image (its optional header is not the 32-bit one)");
    image_.base = read32(optional, PeLayout::imageBaseField);
    image_.size = read32(optional, PeLayout::imageSizeField);
    const std::uint32_t alignment = read32(optional, PeLayout::sectionAlignmentField);
    const std::uint32_t headersSize = read32(optional, PeLayout::headersSizeField);

    std::vector<std::uint8_t> table;
    if (!readAt(optionalOffset + optionalSize, sectionCount * PeLayout::sectionHeaderSize, table))
        return fail("is truncated: it ends inside its section table");
    parts_.push_back(Part{0, std::min<std::uint64_t>(headersSize, size_), 0, false});
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = i * PeLayout::sectionHeaderSize;
        const std::uint64_t virtualAddress = read32(table, at + PeLayout::sectionVirtualAddress);
        const std::uint32_t rawSize = read32(table, at + PeLayout::sectionRawSize);
        const std::uint32_t rawPointer = read32(table, at + PeLayout::sectionRawPointer);
        const std::uint32_t virtualSize = read32(table, at + PeLayout::sectionVirtualSize);
        // The loader refuses the whole file for one section that starts off its alignment.
        windowsRefuses_ = alignment != 0 && virtualAddress % alignment != 0;
        if (windowsRefuses_)
            return fail("is not a PE32 image that Windows can load (section " + std::to_string(i + 1) + " of " +
                        std::to_string(sectionCount) + " lies at " + hexAddress(static_cast<std::uint32_t>(virtualAddress)) +
                        " from the image's base, which is no multiple of the section alignment " +
                        hexAddress(alignment) + ")");
        if (rawSize != 0 && static_cast<std::uint64_t>(rawPointer) + rawSize > size_)
            return fail("is truncated: section " + std::to_string(i + 1) + " of " + std::to_string(sectionCount) +
                        " reaches past the end of the file");
        const std::uint64_t extent = virtualSize != 0 ? virtualSize : rawSize;
        const std::uint64_t fileBytes = rawPointer == 0 ? 0 : std::min<std::uint64_t>(rawSize, extent);
        const std::uint64_t fileStart = rawPointer / PeLayout::rawPointerUnit * PeLayout::rawPointerUnit;
        parts_.push_back(Part{virtualAddress, virtualAddress + roundedUp(extent, alignment), 0, true});
        if (fileBytes != 0) parts_.push_back(Part{virtualAddress, virtualAddress + fileBytes, fileStart, false});
    }
    return true;
}

const ExecutableFile::Part* ExecutableFile::partAt(std::uint64_t relative) const {
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part)
        if (relative >= part->begin && relative < part->end) return &*part;
    return nullptr;
}

bool ExecutableFile::readImage(host::Address address, std::uint8_t* bytes, std::size_t length, std::string* why,
                               bool* zeroFilled) {
    if (zeroFilled) *zeroFilled = false;
    if (address < image_.base) return noCode(address, why, "it lies below the image");
    const std::uint64_t relative = static_cast<std::uint64_t>(address) - image_.base;
    // Byte by byte, as parts may overlap; runs from one part are read in one go.
    std::size_t done = 0;
    while (done < length) {
        const Part* part = partAt(relative + done);
        if (!part)
            return noCode(address, why, parts_.size() == 1 ? "the image has no sections" : "no section holds that address");
        if (part->zeros) {
            if (zeroFilled) *zeroFilled = true;
            return noCode(address, why, "its section holds no file bytes there");
        }
        std::size_t run = 1;
        while (done + run < length && partAt(relative + done + run) == part) ++run;
        std::vector<std::uint8_t> read;
        if (!readAt(part->fileOffset + (relative + done - part->begin), run, read))
            return noCode(address, why, "the file cannot be read there");
        std::memcpy(bytes + done, read.data(), run);
        done += run;
    }
    return true;
}

bool ExecutableFile::holdsFileBytes(host::Address address) {
    std::uint8_t byte = 0;
    return readImage(address, &byte, 1, nullptr);
}

bool ExecutableFile::fileOffsetOf(host::Address address, std::uint64_t* offset) const {
    if (address < image_.base) return false;
    const std::uint64_t relative = static_cast<std::uint64_t>(address) - image_.base;
    const Part* part = partAt(relative);
    if (!part || part->zeros) return false;
    if (offset) *offset = part->fileOffset + (relative - part->begin);
    return true;
}

bool ExecutableFile::fail(const std::string& problem) {
    problem_ = problem;
    return false;
}

bool ExecutableFile::readAt(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& bytes) {
    if (offset + length > size_) return false;
    bytes.assign(length, 0);
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    return static_cast<std::size_t>(file_.gcount()) == length;
}
