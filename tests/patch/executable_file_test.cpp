// The reader of executable files against the system loader itself: crafted PE32 files (a
// raw data pointer that is no multiple of 512, a raw size past the virtual size, sections
// that overlap, places inside the headers) are mapped as images by the system, and the bytes
// the reader finds at every place of the modules' plans, and the checker's verdicts, are those
// of the mapped image.
#include "startup/kelmora_modules.h"
#include "core/temp_folder.h"
#include "tools/executable_check.h"
#include "tools/executable_file.h"
#include "patch/host.h"
#include "support/game_pages.h"
#include "patch/host_code.h"
#include "patch/patch_plan.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testpages::Bytes;
using testpages::gamePages;
using testpages::kPage;
using testpages::put16;
using testpages::put32;
constexpr std::uint32_t kFileAlignment = 0x200;

struct Section {
    std::uint32_t virtualAddress;  // relative to the base
    std::uint32_t virtualSize;
    std::uint32_t rawPointer;
    std::uint32_t rawSize;
};

// A PE32 file: headers of headersSize bytes (which hold headerBytes from their start), the
// sections as given, the file's bytes as given after the headers.
struct CraftedFile {
    std::uint32_t base = 0x400000;
    std::uint32_t headersSize = 0x400;
    std::vector<Section> sections;
    Bytes body;                          // file bytes from headersSize on
    std::map<std::uint32_t, Bytes> inHeaders;  // bytes at offsets of the headers
    std::uint32_t imageSize = 0;         // 0: up to the end of the last section

    std::uint32_t append(const Bytes& bytes) {
        const std::uint32_t at = headersSize + static_cast<std::uint32_t>(body.size());
        body.insert(body.end(), bytes.begin(), bytes.end());
        while (body.size() % kFileAlignment) body.push_back(0);
        return at;
    }
    // One section holding page at its own address, its bytes at a file-aligned position.
    void addPage(std::uint32_t address, const Bytes& page) {
        sections.push_back({address - base, kPage, append(page), kPage});
    }

    Bytes file() const {
        Bytes file(headersSize, 0);
        for (const auto& [at, bytes] : inHeaders) std::memcpy(&file[at], bytes.data(), bytes.size());
        put16(file, 0, 0x5A4D);
        put32(file, 0x3C, 0x40);
        put32(file, 0x40, 0x00004550);
        const std::size_t header = 0x44, optional = header + 20;
        put16(file, header, 0x14C);
        put16(file, header + 2, static_cast<std::uint32_t>(sections.size()));
        put16(file, header + 16, 224);
        put16(file, header + 18, 0x0103);  // executable, relocations stripped, 32-bit
        put16(file, optional, 0x10B);
        put32(file, optional + 28, base);
        put32(file, optional + 32, kPage);
        put32(file, optional + 36, kFileAlignment);
        put16(file, optional + 40, 4);  // operating system version
        put16(file, optional + 48, 4);  // subsystem version
        std::uint64_t end = headersSize;
        for (const Section& s : sections) end = std::max<std::uint64_t>(end, s.virtualAddress + s.virtualSize);
        put32(file, optional + 56, imageSize ? imageSize : static_cast<std::uint32_t>((end + kPage - 1) / kPage * kPage));
        put32(file, optional + 60, headersSize);
        put16(file, optional + 68, 3);  // console
        put32(file, optional + 92, 16);
        std::size_t at = optional + 224;
        for (const Section& s : sections) {
            std::memcpy(&file[at], ".code\0\0\0", 8);
            put32(file, at + 8, s.virtualSize);
            put32(file, at + 12, s.virtualAddress);
            put32(file, at + 16, s.rawSize);
            put32(file, at + 20, s.rawPointer);
            put32(file, at + 36, 0x60000020);  // code, execute, read
            at += 40;
        }
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }
};

CraftedFile gameFile() {
    CraftedFile file;
    for (const auto& [address, page] : gamePages()) file.addPage(address, page);
    return file;
}

// The game's file as craft changes it.
CraftedFile craftedGame(const std::function<void(CraftedFile&)>& craft) {
    CraftedFile file = gameFile();
    craft(file);
    return file;
}

// bytes written as name.exe into folder; its path.
std::string written(const TempFolder& folder, const std::string& name, const Bytes& bytes) {
    const std::string path = folder.pathOf(name + ".exe");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

Section& sectionAt(CraftedFile& file, std::uint32_t address) {
    for (Section& s : file.sections)
        if (address - file.base >= s.virtualAddress && address - file.base < s.virtualAddress + s.virtualSize) return s;
    throw std::runtime_error("no section there");
}

// The file mapped by the system as an image: its bytes by host address.
class MappedImage {
public:
    explicit MappedImage(const std::string& path, std::uint32_t preferredBase) : preferredBase_(preferredBase) {
        file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        section_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
        if (section_) view_ = static_cast<std::uint8_t*>(MapViewOfFile(section_, FILE_MAP_READ, 0, 0, 0));
    }
    ~MappedImage() {
        if (view_) UnmapViewOfFile(view_);
        if (section_) CloseHandle(section_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;

    bool mapped() const { return view_ != nullptr; }
    // The loaded image's bytes at [address, address + length), where they can be read.
    bool read(host::Address address, std::uint8_t* bytes, std::size_t length) const {
        const host::Address at = address - preferredBase_ + static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(view_));
        if (!isReadableHostRange(at, length)) return false;
        std::memcpy(bytes, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at)), length);
        return true;
    }
    static bool reader(void* context, host::Address address, std::uint8_t* bytes, std::size_t length) {
        return static_cast<const MappedImage*>(context)->read(address, bytes, length);
    }

private:
    std::uint32_t preferredBase_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE section_ = nullptr;
    std::uint8_t* view_ = nullptr;
};

struct Crafted {
    const char* name;
    std::function<void(CraftedFile&)> craft;
    // A reading of the section fields as written (the first section that covers a place, its
    // raw pointer as is, its raw size uncapped, no headers) differs from the loaded image.
    bool naiveReaderDiffers;
};

TEST(ExecutableFile, ReadsEveryPlaceAsTheSystemLoaderMapsIt) {
    const std::uint32_t capturePage = HOST_CAPTURE_SITE & ~(kPage - 1);
    const Crafted cases[] = {
        {"as a linker writes it", [](CraftedFile&) {}, false},
        {"a raw data pointer that is no multiple of 512",
         [capturePage](CraftedFile& file) {
             // The page's bytes stay where they are; the pointer says 0x100 further on, which
             // the loader rounds down again. Room after the section keeps it inside the file.
             sectionAt(file, capturePage).rawPointer += 0x100;
             file.append(Bytes(0x200, 0x90));
         },
         true},
        {"a raw size past the virtual size",
         [capturePage](CraftedFile& file) {
             // The capture page's section holds a second page of no-operations in the file,
             // where the next section (the substitution page) begins in the image.
             Section& capture = sectionAt(file, capturePage);
             Bytes twoPages(file.body.begin() + (capture.rawPointer - file.headersSize),
                            file.body.begin() + (capture.rawPointer - file.headersSize) + kPage);
             twoPages.insert(twoPages.end(), kPage, 0x90);
             capture.rawPointer = file.append(twoPages);
             capture.rawSize = 2 * kPage;
         },
         true},
        {"a later section over an earlier one",
         [capturePage](CraftedFile& file) {
             // An earlier section reaches over the capture page with no-operations; the capture
             // page's own section comes after it in the table.
             Bytes filler(2 * kPage, 0x90);
             const std::uint32_t at = file.append(filler);
             file.sections.insert(file.sections.begin(), Section{capturePage - kPage - file.base, 2 * kPage, at, 2 * kPage});
         },
         true},
        {"an earlier section under a later one",
         [capturePage](CraftedFile& file) {
             // The same stretch of no-operations, after the capture page's section in the table:
             // the loader lays it over the game's code.
             Bytes filler(kPage, 0x90);
             const std::uint32_t at = file.append(filler);
             file.sections.push_back(Section{capturePage - file.base, kPage, at, kPage});
         },
         true},
        {"places inside the headers",
         [capturePage](CraftedFile& file) {
             // The image starts at the capture page: its code lies in the headers.
             Bytes page;
             for (auto& s : file.sections) {
                 if (s.virtualAddress + file.base != capturePage) continue;
                 const Bytes body = file.body;
                 page.assign(body.begin() + (s.rawPointer - file.headersSize),
                             body.begin() + (s.rawPointer - file.headersSize) + kPage);
             }
             CraftedFile headed;
             headed.base = HOST_IMAGE_LOW;  // a multiple of 64 KiB below the capture page
             headed.headersSize = capturePage + kPage - HOST_IMAGE_LOW;
             headed.inHeaders[capturePage - HOST_IMAGE_LOW] = page;
             for (const auto& [address, bytes] : gamePages())
                 if (address != capturePage) headed.addPage(address, bytes);
             file = headed;
         },
         true},
    };

    TempFolder folder;
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedFile crafted = craftedGame(c.craft);
        const Bytes bytes = crafted.file();
        const std::string path = written(folder, c.name, bytes);
        const MappedImage loaded(path, crafted.base);
        ASSERT_TRUE(loaded.mapped()) << "the system maps the file as an image (error " << GetLastError() << ")";
        ExecutableFile file(path);
        ASSERT_TRUE(file.open()) << file.problem();

        bool anyDiffersFromTheFields = false;
        for (const KelmoraModule& module : kelmoraModules) {
            if (!module.comparesCode) continue;
            for (const PatchPlace& place : module.plan()) {
                Bytes inImage(place.length), inFile(place.length);
                const bool imageHolds = loaded.read(place.address, inImage.data(), inImage.size());
                bool zeros = false;
                const bool fileHolds = file.readImage(place.address, inFile.data(), inFile.size(), nullptr, &zeros);
                if (zeros) inFile.assign(place.length, 0);
                ASSERT_EQ(imageHolds, fileHolds || zeros) << std::hex << place.address;
                EXPECT_EQ(formatBytes(inFile.data(), inFile.size()), formatBytes(inImage.data(), inImage.size()))
                    << std::hex << place.address;
                // What the section fields as written would give: the first covering section,
                // its pointer as is, its raw size uncapped.
                const Section* first = nullptr;
                for (const Section& s : crafted.sections)
                    if (!first && place.address - crafted.base >= s.virtualAddress &&
                        place.address - crafted.base < s.virtualAddress + std::max(s.virtualSize, s.rawSize))
                        first = &s;
                if (!first) {
                    anyDiffersFromTheFields = anyDiffersFromTheFields || imageHolds;
                    continue;
                }
                const std::uint32_t offset = first->rawPointer + (place.address - crafted.base - first->virtualAddress);
                if (offset + place.length <= bytes.size() &&
                    std::memcmp(&bytes[offset], inImage.data(), place.length) != 0)
                    anyDiffersFromTheFields = true;
            }
        }
        EXPECT_EQ(anyDiffersFromTheFields, c.naiveReaderDiffers) << "the case shows what it is made for";

        // The verdicts are the plug-in's look at the loaded image.
        const ExecutableVerdict verdict = checkExecutableFile(path);
        ASSERT_TRUE(verdict.comparable) << verdict.problem;
        std::size_t index = 0;
        for (const KelmoraModule& module : kelmoraModules) {
            if (!module.comparesCode) continue;
            PlanResult inMemory;
            const bool matches = planMatches(module.plan(), file.image(), MappedImage::reader,
                                             const_cast<MappedImage*>(&loaded), &inMemory);
            ASSERT_LT(index, verdict.modules.size());
            EXPECT_EQ(verdict.modules[index].matches, matches) << module.name << ": " << verdict.modules[index].line();
            if (!matches) {
                EXPECT_EQ(verdict.modules[index].mismatch.site, inMemory.mismatch.site) << module.name;
            }
            ++index;
        }
    }
}

// Files whose layout the loader refuses are refused by the reader, with the loader's reason
// in words; a file the loader maps is read, even one that holds nothing at the game's places.
TEST(ExecutableFile, RefusesTheLayoutsTheSystemLoaderRefuses) {
    struct Case {
        const char* name;
        std::function<void(CraftedFile&)> craft;
        const char* problem;  // nullptr: the loader maps it, and the reader opens it
        const char* moduleReason;  // then: why no module finds its code (nullptr: all match)
    };
    const std::uint32_t capturePage = HOST_CAPTURE_SITE & ~(kPage - 1);
    const auto topOf = [](const CraftedFile& file) {
        std::uint32_t top = file.headersSize;
        for (const Section& s : file.sections) top = std::max(top, s.virtualAddress + s.virtualSize);
        return (top + kPage - 1) / kPage * kPage;
    };
    const Case cases[] = {
        {"a section at an address that is no multiple of the section alignment",
         [topOf](CraftedFile& file) {
             const std::uint32_t at = topOf(file) + kFileAlignment;
             file.sections.push_back({at, kFileAlignment, file.append(Bytes(kFileAlignment, 0x90)), kFileAlignment});
         },
         "is not a PE32 image that Windows can load (section ", nullptr},
        {"the game's code in a section that starts half a page late",
         [capturePage](CraftedFile& file) {
             Section& capture = sectionAt(file, capturePage);
             capture.virtualAddress += kPage / 2;
         },
         "is not a PE32 image that Windows can load (section ", nullptr},
        {"no sections at all",
         [](CraftedFile& file) {
             file.sections.clear();
             file.body.clear();
         },
         nullptr, "this program is not the game ("},
        {"no sections, in an image that reaches over the game's addresses",
         [topOf](CraftedFile& file) {
             file.imageSize = topOf(file);
             file.sections.clear();
             file.body.clear();
         },
         nullptr, "(the image has no sections); kelmora will patch nothing of this module"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedFile crafted = craftedGame(c.craft);
        const Bytes bytes = crafted.file();
        const std::string path = written(folder, c.name, bytes);
        const MappedImage loaded(path, crafted.base);
        EXPECT_EQ(loaded.mapped(), c.problem == nullptr) << "the system loader's own verdict";
        ExecutableFile file(path);
        const ExecutableVerdict verdict = checkExecutableFile(path);
        if (c.problem) {
            EXPECT_FALSE(file.open());
            EXPECT_NE(file.problem().find(c.problem), std::string::npos) << file.problem();
            EXPECT_TRUE(file.windowsRefuses());
            EXPECT_FALSE(verdict.comparable);
            EXPECT_EQ(verdict.problem, file.problem());
            EXPECT_TRUE(findGameExecutables(folder.path()).empty()) << "a file Windows cannot load is no game";
        } else {
            EXPECT_TRUE(file.open()) << file.problem();
            ASSERT_TRUE(verdict.comparable) << verdict.problem;
            for (const ModuleCodeVerdict& module : verdict.modules) {
                EXPECT_FALSE(module.matches);
                EXPECT_NE(module.line().find(c.moduleReason), std::string::npos) << module.line();
            }
        }
    }
}

} // namespace
