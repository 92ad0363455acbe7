// The plug-in binary as a loader sees it: a 32-bit DLL that exports nothing and imports
// only Windows system DLLs (the C and C++ runtimes and winpthread are linked in).
#include "support/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

// Holds a whole PE file in memory and hands out typed pointers into it, which stay good only while
// the object lives. The tests call valid() first, then go from the headers to a data directory.
// The file is read, not mapped, so each relative virtual address has to pass through offsetOf()
// before it can be used.
class PeFile {
public:
    explicit PeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool valid() const {
        // The order matters: the DOS header must fit before e_lfanew is read, and the NT headers
        // must fit before nt() is followed to the signature. A file that could not be opened
        // leaves no bytes and ends here.
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return false;
        auto dos = at<IMAGE_DOS_HEADER>(0);
        return dos->e_magic == IMAGE_DOS_SIGNATURE &&
               static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) <= bytes_.size() &&
               nt()->Signature == IMAGE_NT_SIGNATURE;
    }
    const IMAGE_NT_HEADERS32* nt() const { return at<IMAGE_NT_HEADERS32>(at<IMAGE_DOS_HEADER>(0)->e_lfanew); }
    // File offset of a relative virtual address, through the section table.
    size_t offsetOf(DWORD rva) const {
        auto section = IMAGE_FIRST_SECTION(nt());
        for (unsigned i = 0; i < nt()->FileHeader.NumberOfSections; ++i, ++section) {
            // The raw size is padded to the file alignment and the virtual size may exceed it, so
            // the larger one bounds the section. With a section at 0x3000 whose raw data starts at
            // 0x1800, address 0x3040 gives offset 0x1840.
            DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
                return rva - section->VirtualAddress + section->PointerToRawData;
        }
        return 0;
    }
    template <typename T> const T* at(size_t offset) const {
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }
    const char* textAt(DWORD rva) const { return at<char>(offsetOf(rva)); }

private:
    std::string bytes_;
};

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TEST(PluginImage, IsA32BitDllWithoutExports) {
    PeFile dll(testpaths::pluginDll());
    ASSERT_TRUE(dll.valid());
    EXPECT_EQ(dll.nt()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(dll.nt()->FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(dll.nt()->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);

    const IMAGE_DATA_DIRECTORY& exports =
        dll.nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Address 0 means there is no export directory; a directory that is present but empty passes
    // too.
    if (exports.VirtualAddress != 0) {
        auto directory = dll.at<IMAGE_EXPORT_DIRECTORY>(dll.offsetOf(exports.VirtualAddress));
        EXPECT_EQ(directory->NumberOfFunctions, 0u);
        EXPECT_EQ(directory->NumberOfNames, 0u);
    }
}

TEST(PluginImage, ImportsOnlyWindowsSystemDlls) {
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "shlwapi.dll",
                                          "dbghelp.dll",  "user32.dll", "advapi32.dll"};
    PeFile dll(testpaths::pluginDll());
    ASSERT_TRUE(dll.valid());
    const IMAGE_DATA_DIRECTORY& imports =
        dll.nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // This must stop the test: address 0 would not lead to an import table for the loop below to
    // walk.
    ASSERT_NE(imports.VirtualAddress, 0u);
    std::set<std::string> names;
    // The descriptor array ends with a zeroed entry. Names are lowered because Windows ignores
    // their case.
    for (auto descriptor = dll.at<IMAGE_IMPORT_DESCRIPTOR>(dll.offsetOf(imports.VirtualAddress));
         descriptor->Name != 0; ++descriptor)
        names.insert(lower(dll.textAt(descriptor->Name)));
    // Shows that the walk found something; with an empty set the loop below would pass without
    // checking anything.
    EXPECT_TRUE(names.count("kernel32.dll"));
    for (const std::string& name : names)
        EXPECT_TRUE(system.count(name)) << "imports " << name;
}

namespace {

// The code only the tools use (src/tools) is no part of the plug-in: texts that only it
// writes are not in the DLL, while start-up's own are.
TEST(PluginImage, HoldsNoneOfTheToolsCode) {
    std::ifstream in(testpaths::pluginDll(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // The counterpart of the searches below: message texts can be found as plain bytes in the
    // binary, so not finding one means something.
    EXPECT_NE(bytes.find(" patches nothing: "), std::string::npos) << "start-up's refusal line";
    for (const char* toolsOnly : {"; kelmora will patch nothing of this module", "is truncated: it ends inside its section table",
                                  "compared only this far: no other program's jump or "})
        EXPECT_EQ(bytes.find(toolsOnly), std::string::npos) << toolsOnly;
}

} // namespace
