/*
 * Reads an executable from disk, without loading or running it, and compares the bytes it holds at
 * the modules' patch places with what each module's plan expects. ExecutableFile::open must
 * succeed first: it checks the headers and stores the image extent and the section table, from
 * which readImage turns a host address into a file offset. checkExecutableFile hands that
 * translation to planMatches through the readFromFile callback and collects one verdict for each
 * module that compares code. findGameExecutables uses the same reader only to ask whether a file
 * has bytes at the places at all.
 */
#include "executable_check.h"

#include "core/kelmora_modules.h"
#include "core/system_text.h"
#include "patch/patch_plan.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// The fixed-size records of a PE32 image that the check reads (offsets in bytes).
struct PeLayout {
    static constexpr std::uint32_t dosMagic = 0x5A4D;          // "MZ" at 0
    static constexpr std::uint32_t newHeaderOffset = 0x3C;     // 32-bit file offset of "PE\0\0"
    static constexpr std::uint32_t peSignature = 0x00004550;   // "PE\0\0"
    static constexpr std::uint32_t fileHeaderSize = 20;        // after the signature
    static constexpr std::uint32_t machineI386 = 0x14C;        // file header +0 (16-bit)
    static constexpr std::uint32_t sectionCountField = 2;      // file header +2 (16-bit)
    static constexpr std::uint32_t optionalSizeField = 16;     // file header +16 (16-bit)
    static constexpr std::uint32_t pe32Magic = 0x10B;          // optional header +0 (16-bit)
    static constexpr std::uint32_t imageBaseField = 28;        // optional header +28 (32-bit)
    static constexpr std::uint32_t imageSizeField = 56;        // optional header +56 (32-bit)
    // The length of the fixed fields of a 32-bit optional header, up to its data directories.
    static constexpr std::uint32_t minimumOptionalSize = 96;
    static constexpr std::uint32_t sectionHeaderSize = 40;
    static constexpr std::uint32_t sectionVirtualSize = 8;     // section header fields (32-bit)
    static constexpr std::uint32_t sectionVirtualAddress = 12;
    static constexpr std::uint32_t sectionRawSize = 16;
    static constexpr std::uint32_t sectionRawPointer = 20;
    static constexpr std::uint32_t maxSections = 96;
};

// What is needed to map an image address to a file offset. The two sizes differ in either
// direction: raw data is padded to the file's alignment, and memory that starts as zeros has no
// bytes in the file.
struct Section {
    std::uint32_t virtualAddress;  // relative to the image base
    std::uint32_t virtualSize;
    std::uint32_t rawPointer;
    std::uint32_t rawSize;
};

// Little-endian, low byte first: the bytes 4D 5A give 0x4D | 0x5A00 = 0x5A4D. Indexing is
// unchecked, so the caller must have at + 1 inside the buffer.
std::uint32_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

// Copies instead of casting a pointer, so at needs no alignment. The caller must have four bytes
// from at inside the buffer; the byte order is right because the processor and the PE format are
// both little-endian.
std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// One executable file: its section table, and reads of the bytes that the image holds at
// a host address.
class ExecutableFile {
public:
    // A failed opening shows only in the stream's state, which open() tests first.
    explicit ExecutableFile(const std::string& path) : file_(path, std::ios::binary) {}

    // Reads the headers; false with problem() set when the file is no PE32 image or cut short.
    bool open() {
        if (!file_) return fail("cannot be opened");
        file_.seekg(0, std::ios::end);
        const std::streamoff size = file_.tellg();
        // tellg gives -1 on failure; the cast below would turn that into a huge size that lets
        // every bounds check pass.
        if (size < 0) return fail("cannot be read");
        size_ = static_cast<std::uint64_t>(size);

        std::vector<std::uint8_t> dos;
        // 64 bytes are just enough: the last field used, at 0x3C, takes bytes 60 to 63.
        if (!readAt(0, 64, dos)) return fail("is not a PE32 image (too short for an executable's header)");
        if (read16(dos, 0) != PeLayout::dosMagic) return fail("is not a PE32 image (no MZ header)");
        const std::uint32_t peOffset = read32(dos, PeLayout::newHeaderOffset);
        std::vector<std::uint8_t> header;
        // peOffset is whatever the file says, up to the 32-bit limit; the bounds check in readAt
        // turns a wild value into this message.
        if (!readAt(peOffset, 4 + PeLayout::fileHeaderSize, header))
            return fail("is truncated: it ends before its PE header");
        if (read32(header, 0) != PeLayout::peSignature) return fail("is not a PE32 image (no PE signature)");
        if (read16(header, 4) != PeLayout::machineI386)
            return fail("is not a PE32 image for 32-bit x86 (another machine type)");
        // The field offsets count from the file header, which stands after the 4-byte signature:
        // the section count is read at 6 and the optional header's size at 20.
        const std::uint32_t sectionCount = read16(header, 4 + PeLayout::sectionCountField);
        const std::uint32_t optionalSize = read16(header, 4 + PeLayout::optionalSizeField);
        // Also keeps the field reads below inside the buffer: the last of them, at 56, ends at
        // byte 60.
        if (optionalSize < PeLayout::minimumOptionalSize)
            return fail("is not a PE32 image (its optional header is too short)");
        // The upper limit bounds the table read below as well, to 96 * 40 = 3840 bytes.
        if (sectionCount == 0 || sectionCount > PeLayout::maxSections)
            return fail("is not a PE32 image (" + std::to_string(sectionCount) + " sections)");

        // Widened before the addition, so that a large peOffset cannot wrap around.
        const std::uint64_t optionalOffset = static_cast<std::uint64_t>(peOffset) + 4 + PeLayout::fileHeaderSize;
        std::vector<std::uint8_t> optional;
        if (!readAt(optionalOffset, optionalSize, optional))
            return fail("is truncated: it ends inside its optional header");
        if (read16(optional, 0) != PeLayout::pe32Magic)
            return fail("is not a PE32 image (its optional header is not the 32-bit one)");
        image_.base = read32(optional, PeLayout::imageBaseField);
        image_.size = read32(optional, PeLayout::imageSizeField);

        std::vector<std::uint8_t> table;
        // The table follows the optional header at its declared size, not at a fixed one. With the
        // signature at 128 and an optional header of 224 bytes, that header starts at 152 and the
        // table at 376.
        if (!readAt(optionalOffset + optionalSize, sectionCount * PeLayout::sectionHeaderSize, table))
            return fail("is truncated: it ends inside its section table");
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::size_t at = i * PeLayout::sectionHeaderSize;
            Section section{read32(table, at + PeLayout::sectionVirtualAddress),
                            read32(table, at + PeLayout::sectionVirtualSize),
                            read32(table, at + PeLayout::sectionRawPointer),
                            read32(table, at + PeLayout::sectionRawSize)};
            // A section without raw data is exempt, since its file pointer then means nothing. The
            // sum is formed in 64 bits, so two large fields cannot wrap to a small end that seems
            // to fit.
            if (section.rawSize != 0 &&
                static_cast<std::uint64_t>(section.rawPointer) + section.rawSize > size_)
                return fail("is truncated: section " + std::to_string(i + 1) + " of " +
                            std::to_string(sectionCount) + " reaches past the end of the file");
            // Sections are stored as they pass, so after a failure further on the list is
            // incomplete: nothing may be read from an object whose open() returned false.
            sections_.push_back(section);
        }
        return true;
    }

    const std::string& problem() const { return problem_; }
    // Where the loader would map the image.
    const ImageExtent& image() const { return image_; }

    // The bytes the file holds for [address, address + length): false with why set when no
    // section holds file bytes for the whole range.
    bool readImage(host::Address address, std::uint8_t* bytes, std::size_t length, std::string* why) {
        // Wraps to a huge value for an address below the base; the next line returns before it is
        // used.
        const std::uint64_t relative = static_cast<std::uint64_t>(address) - image_.base;
        if (address < image_.base) return noCode(address, why, "it lies below the image");
        for (const Section& section : sections_) {
            const std::uint64_t begin = section.virtualAddress;
            // The larger size decides which section owns the address, the raw size alone whether
            // bytes exist. With virtualAddress 0x1000, virtualSize 0x500 and rawSize 0x200,
            // relative address 0x1100 is read at rawPointer + 0x100, while 0x1300 belongs to the
            // section but has no file bytes.
            const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
            if (relative < begin || relative >= begin + extent) continue;
            const std::uint64_t offset = relative - begin;
            // The whole range must lie in this section's raw data: a read that runs past its end
            // fails and is not continued in the next section.
            if (offset + length > section.rawSize)
                return noCode(address, why, "its section holds no file bytes there");
            std::vector<std::uint8_t> read;
            if (!readAt(section.rawPointer + offset, length, read))
                return noCode(address, why, "the file cannot be read there");
            std::memcpy(bytes, read.data(), length);
            return true;
        }
        return noCode(address, why, "no section holds that address");
    }

private:
    bool fail(const std::string& problem) {
        problem_ = problem;
        return false;
    }
    // why may be null, as findGameExecutables passes it when only the answer counts.
    static bool noCode(host::Address address, std::string* why, const char* reason) {
        if (why) *why = "the file holds no code at " + hexAddress(address) + " (" + reason + ")";
        return false;
    }
    // Reads exactly length bytes at an absolute file offset, or returns false; the buffer is
    // resized to fit. After a short read its contents are not to be used.
    bool readAt(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& bytes) {
        if (offset + length > size_) return false;
        bytes.assign(length, 0);
        // A short read before this one leaves the stream's failure bits set, and seeking would
        // then do nothing.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        return static_cast<std::size_t>(file_.gcount()) == length;
    }

    std::ifstream file_;
    std::uint64_t size_ = 0;
    ImageExtent image_;
    std::vector<Section> sections_;
    std::string problem_;
};

// Lives for one planMatches call and borrows the file, which must outlive it.
struct ReadContext {
    ExecutableFile* file;
    std::string why;  // the last read that failed
};

// Fits the plain callback that planMatches takes, so context must point to a ReadContext. A
// successful read leaves why as it was.
bool readFromFile(void* context, host::Address address, std::uint8_t* bytes, std::size_t length) {
    auto* read = static_cast<ReadContext*>(context);
    return read->file->readImage(address, bytes, length, &read->why);
}

} // namespace

// Lists the places that start code and are not known in full; empty when there are none. module
// must be set here, whereas line() also works without one.
std::string ModuleCodeVerdict::lookedAtOnly() const {
    std::vector<std::string> places;
    for (const PatchPlace& place : module->plan())
        if (!place.knownInFull() && place.startsCode()) places.push_back(hexAddress(place.address));
    if (places.empty()) return {};
    std::string list;
    // Joins as in a sentence: three places give "A, B and C", two give "A and B".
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

// A file that could not be compared never counts as matching. A comparable one with no module
// verdicts does.
bool ExecutableVerdict::allMatch() const {
    if (!comparable) return false;
    for (const ModuleCodeVerdict& verdict : modules)
        if (!verdict.matches) return false;
    return true;
}

// When the headers are refused, only problem is set: comparable stays false and modules empty.
ExecutableVerdict checkExecutableFile(const std::string& path) {
    ExecutableVerdict verdict;
    ExecutableFile file(path);
    if (!file.open()) {
        verdict.problem = file.problem();
        return verdict;
    }
    verdict.comparable = true;
    for (const KelmoraModule& module : kelmoraModules) {
        if (!module.comparesCode) continue;
        ModuleCodeVerdict moduleVerdict;
        moduleVerdict.module = &module;
        // New for each module, so that a read failure of one module cannot become the reason given
        // for the next.
        ReadContext context{&file, std::string()};
        PlanResult result;
        moduleVerdict.matches = planMatches(module.plan(), file.image(), readFromFile, &context, &result);
        moduleVerdict.mismatch = result.mismatch;
        // Where the plan was refused because bytes could not be read, the reader's text tells more
        // than the plan can, for instance that the address lies below the image. In the other
        // cases the plan's own reason stands.
        if (!moduleVerdict.matches)
            moduleVerdict.reason = result.outcome == PlanResult::Refused && !result.mismatch.readable
                                       ? context.why
                                       : result.reason();
        verdict.modules.push_back(moduleVerdict);
    }
    return verdict;
}

// Gives bare file names without the folder, sorted because the order of the search depends on the
// file system.
std::vector<std::string> executableFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*.exe").c_str(), &entry);
    // Also the answer when nothing matches the pattern, so a missing folder and one without
    // programs both give an empty list.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Gives full paths. A file whose headers are refused is passed over without a message.
std::vector<std::string> findGameExecutables(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : executableFilesIn(folder)) {
        const std::string path = folder + "\\" + name;
        ExecutableFile file(path);
        if (!file.open()) continue;
        // Bytes at every site: the file is laid out as the game's image. Bytes at only
        // some of them is any program large enough to reach the game's lowest addresses.
        bool holdsEverySite = true;
        // Only the presence of bytes is tested, not their values. A game with other code at these
        // places is therefore still found, and checkExecutableFile can then say what differs.
        for (const KelmoraModule& module : kelmoraModules) {
            if (!module.comparesCode) continue;
            for (const PatchPlace& place : module.plan()) {
                std::uint8_t byte = 0;
                // After the first miss the && stops further reads, though the loops run on.
                holdsEverySite = holdsEverySite && file.readImage(place.address, &byte, 1, nullptr);
            }
        }
        if (holdsEverySite) found.push_back(path);
    }
    return found;
}
