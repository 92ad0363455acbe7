// Import redirection on small executable images built in memory: a PE header, an import
// directory and the import address tables of a few modules, laid out as the loader maps
// them. The committed image is followed by a reserved, inaccessible page, so any read
// beyond the image faults.
#include "patch/import_redirect.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kTarget = 0x7F5A1234;       // the imported function (never mapped)
constexpr std::uint32_t kReplacement = 0x0BADF00D;
// None of these is zero, since a zero entry ends a table, and none has 0xFFFF as its upper half,
// which the constructor would take for a stub mark.
constexpr std::uint32_t kOtherFunctions[] = {0x7F5B0010, 0x00001000, 0x7F5C2000};

// Where the parts of an image go (relative addresses).
constexpr std::uint32_t kImageSize = 0x4000;
// The parts have fixed places and the constructor checks no limits. Up to 0x1400 there is room for
// 50 descriptors of 20 bytes plus the all-zero one that ends the list. The tables may take 1024
// entries, their zeros included, before they run into the stubs.
constexpr std::uint32_t kDescriptors = 0x1000;
constexpr std::uint32_t kNames = 0x1400;
constexpr std::uint32_t kTables = 0x2000;
constexpr std::uint32_t kStubs = 0x3000;

// Keeps the low 32 bits, which is the whole address in a 32-bit process.
std::uint32_t addressOf(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// One imported module: its name as the descriptor holds it and its table's entries.
// An entry given as stubEntry(n) becomes the address of the n-th push stub.
struct ImportedModule {
    std::string name;
    // Listed without the terminating zero, for which the constructor leaves room.
    std::vector<std::uint32_t> entries;
};
// The upper half marks an entry as a stub reference and the lower half is the stub's index:
// stubEntry(1) is 0xFFFF0001 and ends up as base + 0x3008.
constexpr std::uint32_t kStubMark = 0xFFFF0000;
constexpr std::uint32_t stubEntry(std::uint32_t index) { return kStubMark | index; }

class TestImage {
public:
    // stubs: the push stubs' operands, each stub being 68 <operand> C3.
    TestImage(const std::vector<ImportedModule>& modules,
              const std::vector<std::uint32_t>& stubOperands = {}) {
        memory_ = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, kImageSize + 0x1000, MEM_RESERVE, PAGE_NOACCESS));
        // Newly committed pages are zero-filled, and the constructor relies on that: it writes
        // neither the all-zero descriptor that ends the list nor the zero entry after each table.
        VirtualAlloc(memory_, kImageSize, MEM_COMMIT, PAGE_READWRITE);
        writeHeaders();
        for (std::size_t i = 0; i < stubOperands.size(); ++i) {
            std::uint8_t* stub = at(stubAddress(i));
            stub[0] = 0x68;
            // The operand lies at offset 1 and is therefore unaligned, hence the byte copy.
            std::memcpy(stub + 1, &stubOperands[i], 4);
            stub[5] = 0xC3;
        }
        // Both are relative addresses that run on through all modules. After USER32.dll with two
        // entries, the next name goes to 0x140B (ten characters and a NUL) and the next table to
        // 0x200C (two entries and the zero).
        std::uint32_t name = kNames, table = kTables;
        for (std::size_t m = 0; m < modules.size(); ++m) {
            auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
                at(base() + kDescriptors) + m * sizeof(IMAGE_IMPORT_DESCRIPTOR));
            descriptor->Name = name;
            descriptor->FirstThunk = table;
            std::memcpy(at(base() + name), modules[m].name.c_str(), modules[m].name.size() + 1);
            name += static_cast<std::uint32_t>(modules[m].name.size()) + 1;
            // Kept as an absolute address, unlike the relative ones in the descriptor, so that
            // entryAddress can be compared directly with what a route reports.
            tables_.push_back(base() + table);
            for (std::uint32_t entry : modules[m].entries) {
                // The loop variable is a copy, so the caller's module list keeps its marks and can
                // be used for another image, whose stubs lie at other addresses.
                if ((entry & kStubMark) == kStubMark) entry = stubAddress(entry & 0xFFFF);
                write32(base() + table, entry);
                table += 4;
            }
            table += 4;  // the terminating 0 entry
        }
    }
    ~TestImage() { VirtualFree(memory_, 0, MEM_RELEASE); }
    // The destructor releases the block, so a copy would release the same memory a second time.
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    std::uint32_t base() const { return addressOf(memory_); }
    // Takes an absolute address, so relative ones need base() added first. The range is not
    // checked, and the pointer is writable even on a const image.
    std::uint8_t* at(std::uint32_t address) const {
        return memory_ + (address - base());
    }
    std::uint32_t read32(std::uint32_t address) const {
        std::uint32_t value;
        std::memcpy(&value, at(address), 4);
        return value;
    }
    void write32(std::uint32_t address, std::uint32_t value) { std::memcpy(at(address), &value, 4); }
    std::uint32_t entryAddress(std::size_t module, std::size_t index) const {
        return tables_[module] + 4 * static_cast<std::uint32_t>(index);
    }
    std::uint32_t entry(std::size_t module, std::size_t index) const {
        return read32(entryAddress(module, index));
    }
    std::uint32_t stubAddress(std::size_t index) const {
        return base() + kStubs + 8 * static_cast<std::uint32_t>(index);
    }
    // Returns a reference into the image's own header, so a test can replace the directory after
    // construction.
    IMAGE_DATA_DIRECTORY& importDirectory() {
        return headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    }
    // Takes the committed 0x4000 bytes, zeros included. The reserved page behind them has to stay
    // out, as reading it would fault.
    std::string bytes() const { return std::string(reinterpret_cast<char*>(memory_), kImageSize); }
    // The image's bytes with value stored at address: what a single patch must give.
    std::string bytesWith(std::uint32_t address, std::uint32_t value) const {
        // Starts from the image's present bytes, so it has to be called before the patch. Called
        // afterwards, it would take over a stray write as expected.
        std::string expected = bytes();
        std::memcpy(&expected[address - base()], &value, 4);
        return expected;
    }
    bool patch(const char* moduleName) const {
        return patchImportEntry(moduleName, kTarget, kReplacement, base());
    }

private:
    IMAGE_NT_HEADERS32* headers() const {
        // The offset is the size of the DOS header and has to agree with the e_lfanew set in
        // writeHeaders.
        return reinterpret_cast<IMAGE_NT_HEADERS32*>(memory_ + 0x40);
    }
    void writeHeaders() {
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(memory_);
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 0x40;
        IMAGE_NT_HEADERS32* nt = headers();
        nt->Signature = IMAGE_NT_SIGNATURE;
        nt->FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
        nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
        nt->FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE;
        nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        nt->OptionalHeader.ImageBase = base();
        nt->OptionalHeader.SectionAlignment = 0x1000;
        nt->OptionalHeader.FileAlignment = 0x200;
        // Leaves out the reserved page, so that page lies outside the image by the header's
        // account too.
        nt->OptionalHeader.SizeOfImage = kImageSize;
        nt->OptionalHeader.SizeOfHeaders = 0x1000;
        nt->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        // The size is fixed, not counted from the modules: 0x100 bytes hold twelve whole
        // descriptors. Tests that need another directory overwrite it.
        importDirectory() = {kDescriptors, 0x100};
    }

    std::uint8_t* memory_ = nullptr;
    std::vector<std::uint32_t> tables_;
};

// Put first in an image, it makes the searched module number 1, so the walk has to get past a
// descriptor that does not match.
const ImportedModule kUser32 = {"USER32.dll", {kOtherFunctions[0], kOtherFunctions[1]}};

// The image offers no place for the module's target: false, and nothing written.
void expectRefused(const TestImage& image, const char* moduleName) {
    const std::string before = image.bytes();
    EXPECT_FALSE(image.patch(moduleName));
    EXPECT_TRUE(image.bytes() == before) << "the image changed";
}

// ---------------------------------------------------------------------------------------

TEST(PatchImportEntry, FindsTheModuleWhateverTheCaseOfItsName) {
    for (const char* name : {"Kernel32.dll", "KERNEL32.DLL", "kernel32.dll", "KERNEL32.dll"}) {
        SCOPED_TRACE(name);
        TestImage image({kUser32, {"KERNEL32.dll", {kOtherFunctions[1], kOtherFunctions[2], kTarget}}});
        // The target is the third entry, so the two before it must be passed over. The expected
        // bytes are taken before the patch.
        const std::string expected = image.bytesWith(image.entryAddress(1, 2), kReplacement);
        ASSERT_TRUE(image.patch(name));
        EXPECT_EQ(image.entry(1, 2), kReplacement);
        EXPECT_TRUE(image.bytes() == expected) << "bytes other than the entry changed";
    }
}

TEST(PatchImportEntry, ReplacesThePushStubsOperandAndKeepsTheEntry) {
    // The first stub pushes another function and is passed over.
    TestImage image({kUser32, {"KERNEL32.dll", {stubEntry(0), kOtherFunctions[0], stubEntry(1)}}},
                    {kOtherFunctions[2], kTarget});
    // This is base + 0x3008, so the operand to be replaced starts at base + 0x3009. The table
    // entry must still hold the stub's own address afterwards.
    const std::uint32_t stub = image.stubAddress(1);
    const std::string expected = image.bytesWith(stub + 1, kReplacement);
    ASSERT_TRUE(image.patch("Kernel32.dll"));
    EXPECT_EQ(image.entry(1, 2), stub);
    EXPECT_EQ(image.at(stub)[0], 0x68);
    EXPECT_EQ(image.read32(stub + 1), kReplacement);
    EXPECT_EQ(image.at(stub)[5], 0xC3);
    EXPECT_TRUE(image.bytes() == expected) << "bytes other than the stub's operand changed";
}

// A push stub in the image is the executable's own code: its operand is the place. One
// outside the image is another module's code, which is never written: the executable's own
// entry gets the replacement, and the stub keeps leading to the target.
TEST(PatchImportEntry, AStubOutsideTheImageIsLeftAndTheEntryRedirected) {
    std::uint8_t* outside = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT,
                                                                     PAGE_READWRITE));
    ASSERT_NE(outside, nullptr);
    // The operand is kTarget written out by hand in little-endian order, 34 12 5A 7F for
    // 0x7F5A1234, so a change of kTarget has to be made here as well.
    const std::uint8_t outsideStub[] = {0x68, 0x34, 0x12, 0x5A, 0x7F, 0xC3};  // push kTarget; ret
    std::memcpy(outside, outsideStub, sizeof outsideStub);
    const struct {
        const char* what;
        bool outsideTheImage;
    } cases[] = {{"stub in the image", false}, {"stub outside the image", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestImage image({kUser32, {"KERNEL32.dll", {kOtherFunctions[0], stubEntry(0)}}}, {kTarget});
        // Stub 0 still stands in the image with kTarget as its operand, but no entry leads to it
        // now. A search that looked for stubs instead of following the entries would pick the
        // wrong place.
        if (c.outsideTheImage) image.write32(image.entryAddress(1, 1), addressOf(outside));
        const std::uint32_t stub = c.outsideTheImage ? addressOf(outside) : image.stubAddress(0);
        const std::uint32_t place = c.outsideTheImage ? image.entryAddress(1, 1) : stub + 1;

        // Asked before the patch, because afterwards the entry no longer leads to kTarget through
        // an operand in the image or directly.
        const ImportRoute route = findImportRoute("Kernel32.dll", kTarget, image.base());
        EXPECT_EQ(route.entry, image.entryAddress(1, 1));
        EXPECT_EQ(route.stub, stub);
        EXPECT_EQ(route.place, place);
        EXPECT_EQ(route.stubInImage(), !c.outsideTheImage);

        const std::string expected = image.bytesWith(place, kReplacement);
        ASSERT_TRUE(image.patch("Kernel32.dll"));
        EXPECT_TRUE(image.bytes() == expected) << "bytes of the image other than the place changed";
        EXPECT_EQ(std::memcmp(outside, outsideStub, sizeof outsideStub), 0) << "the other module's stub changed";
    }
    VirtualFree(outside, 0, MEM_RELEASE);
}

TEST(PatchImportEntry, OnlyTheFirstPlaceThatLeadsToTheTargetChanges) {
    {
        TestImage image({{"KERNEL32.dll", {kOtherFunctions[0], kTarget, kTarget}}});
        const std::string expected = image.bytesWith(image.entryAddress(0, 1), kReplacement);
        ASSERT_TRUE(image.patch("Kernel32.dll"));
        EXPECT_TRUE(image.bytes() == expected);
        EXPECT_EQ(image.entry(0, 2), kTarget);
    }
    {
        // Here the two kinds are mixed: the order in the table decides, not whether an entry leads
        // to the target directly or through a stub.
        TestImage image({{"KERNEL32.dll", {stubEntry(0), kTarget}}}, {kTarget});
        const std::string expected = image.bytesWith(image.stubAddress(0) + 1, kReplacement);
        ASSERT_TRUE(image.patch("Kernel32.dll"));
        EXPECT_TRUE(image.bytes() == expected);
        EXPECT_EQ(image.entry(0, 1), kTarget);
    }
}

// The first call overwrote the one place holding kTarget, so a repeated call returns false
// although the redirection is in effect.
TEST(PatchImportEntry, ASecondCallFindsNothingLeft) {
    TestImage image({kUser32, {"KERNEL32.dll", {kTarget}}});
    ASSERT_TRUE(image.patch("Kernel32.dll"));
    expectRefused(image, "Kernel32.dll");
}

TEST(PatchImportEntry, AnImageThatDoesNotImportTheTargetFromTheModuleStaysUnchanged) {
    struct Case {
        const char* what;
        std::vector<ImportedModule> modules;
        const char* asked;
    };
    // Apart from the second and the last case, the images do contain kTarget, so false has to come
    // from how modules are matched: the whole name counts, and the first descriptor with that name
    // settles the search.
    const std::vector<Case> cases = {
        {"imported under another module name",
         {kUser32, {"KERNELBASE.dll", {kTarget}}, {"KERNEL32.dll", {kOtherFunctions[0]}}},
         "Kernel32.dll"},
        {"not imported at all", {kUser32, {"KERNEL32.dll", {kOtherFunctions[2]}}}, "Kernel32.dll"},
        {"the module not imported", {kUser32, {"KERNELBASE.dll", {kTarget}}}, "Kernel32.dll"},
        {"a name that only begins like the module's", {{"KERNEL32.dll", {kTarget}}}, "Kernel32"},
        {"a name that is longer than the module's", {{"KERNEL32.dll", {kTarget}}}, "Kernel32.dll2"},
        {"only a later descriptor of the module leads to it",
         {{"KERNEL32.dll", {kOtherFunctions[0]}}, {"kernel32.dll", {kTarget}}},
         "Kernel32.dll"},
        {"no imports", {}, "Kernel32.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(TestImage(c.modules), c.asked);
    }
}

TEST(PatchImportEntry, AnImageWithoutImportDirectoryGivesFalse) {
    TestImage image({{"KERNEL32.dll", {kTarget}}});
    // The descriptor, name and table stay in place at their usual addresses, so the target could
    // still be found by a walk that ignored the empty directory.
    image.importDirectory() = {0, 0};
    expectRefused(image, "Kernel32.dll");
}

TEST(PatchImportEntry, RestoresTheProtectionOfThePlacesRegion) {
    struct Case {
        const char* what;
        // Empty means the table entry holds kTarget itself; otherwise the entry leads to stub 0.
        std::vector<std::uint32_t> stubs;
        DWORD protection;
    };
    for (const Case& c : {Case{"import table entry", {}, PAGE_READONLY},
                          Case{"push stub", {kTarget}, PAGE_EXECUTE_READ}}) {
        SCOPED_TRACE(c.what);
        TestImage image({{"KERNEL32.dll", {c.stubs.empty() ? kTarget : stubEntry(0)}}}, c.stubs);
        const std::uint32_t place = c.stubs.empty() ? image.entryAddress(0, 0) : image.stubAddress(0) + 1;
        DWORD previous = 0;
        // Has to come after all set-up writes, since neither protection allows writing. One
        // protection over the whole image makes it a single region.
        ASSERT_TRUE(VirtualProtect(image.at(image.base()), kImageSize, c.protection, &previous));
        EXPECT_TRUE(image.patch("Kernel32.dll"));
        MEMORY_BASIC_INFORMATION region = {};
        ASSERT_NE(VirtualQuery(image.at(image.base()), &region, sizeof region), 0u);
        EXPECT_EQ(region.Protect, c.protection);
        // The size is what reveals a protection left changed, as the query starts at the base
        // page, which holds no place. If the table's page stayed writable, the region would end at
        // 0x2000, and for the stub's page at 0x3000.
        EXPECT_EQ(region.RegionSize, kImageSize) << "the region was split";
        EXPECT_EQ(image.read32(place), kReplacement);
    }
}

// Malformed images: the walk reads nothing outside the image and nothing unreadable.
TEST(PatchImportEntry, AMalformedImageIsRefusedWithoutStrayReads) {
    {
        SCOPED_TRACE("descriptors that run to the end of the image");
        TestImage image({});
        // Two descriptors fit exactly, from 0x3FD8 to 0x4000. Filled with 0x11, neither is the
        // all-zero end of the list, so a third one would be read from the inaccessible page.
        const std::uint32_t tail = kImageSize - 2 * sizeof(IMAGE_IMPORT_DESCRIPTOR);
        std::memset(image.at(image.base() + tail), 0x11, kImageSize - tail);
        image.importDirectory() = {tail, 0x100};
        EXPECT_FALSE(image.patch("Kernel32.dll"));
    }
    {
        SCOPED_TRACE("a module name cut by the end of the image");
        TestImage image({{"KERNEL32.dll", {kTarget}}});
        auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image.at(image.base() + kDescriptors));
        // The twelve characters fill 0x3FF4 to 0x3FFF and the NUL would be the first byte beyond
        // the image. The table still holds kTarget, so the cut name alone has to prevent the
        // patch.
        std::memcpy(image.at(image.base() + kImageSize - 12), "KERNEL32.dll", 12);
        descriptor->Name = kImageSize - 12;
        EXPECT_FALSE(image.patch("Kernel32.dll"));
    }
    {
        SCOPED_TRACE("name and table outside the image");
        TestImage image({{"KERNEL32.dll", {kTarget}}, {"kernel32.dll", {kTarget}}});
        auto* descriptors = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image.at(image.base() + kDescriptors));
        // The first name lies in the reserved page. The second descriptor's name matches, but its
        // table address wraps around when the base is added and lands 0x100 bytes below the image.
        descriptors[0].Name = kImageSize + 0x100;
        descriptors[1].FirstThunk = 0xFFFFFF00;
        EXPECT_FALSE(image.patch("Kernel32.dll"));
    }
    {
        SCOPED_TRACE("an import table without its terminating entry");
        TestImage image({ImportedModule{"KERNEL32.dll", {}}});
        // Fills 0x2000 to 0x4000, the stub area included, with 2048 nonzero entries, so the end of
        // the image is the one thing left to stop the walk.
        for (std::uint32_t at = kTables; at < kImageSize; at += 4)
            image.write32(image.base() + at, kOtherFunctions[0]);
        EXPECT_FALSE(image.patch("Kernel32.dll"));
    }
    {
        SCOPED_TRACE("an entry that leads to a push at the very end of the image");
        TestImage image({{"KERNEL32.dll", {kOtherFunctions[0], kTarget}}});
        // Two bytes remain here: the push opcode and one byte of its operand, the other three
        // being out of reach. The entry must be passed over without reading them, and the direct
        // one after it is patched, so this case succeeds.
        const std::uint32_t lastBytes = image.base() + kImageSize - 2;
        image.at(lastBytes)[0] = 0x68;
        image.write32(image.entryAddress(0, 0), lastBytes);
        EXPECT_TRUE(image.patch("Kernel32.dll"));
        EXPECT_EQ(image.entry(0, 1), kReplacement);
    }
}

// redirectImport on this test executable, as loaded: its own calls of the function go to
// the replacement, the system's export stays as it was; the entry is put back afterwards.
DWORD WINAPI fakeProcessId() { return 4242; }
// The compiler takes an import entry for a constant within one function: each call here
// reads the entry afresh.
__attribute__((noipa)) DWORD processIdThroughImport() { return GetCurrentProcessId(); }

TEST(RedirectImport, RedirectsTheExecutablesOwnImport) {
    using ProcessIdFunction = DWORD(WINAPI*)();
    const DWORD realId = processIdThroughImport();
    // If the real id happened to be the fake one, the redirection could not be told from the
    // original.
    ASSERT_NE(realId, 4242u);
    // GetProcAddress looks the function up in kernel32's exports, so a call through this pointer
    // does not pass the executable's import entry.
    auto exported = reinterpret_cast<ProcessIdFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentProcessId")));
    ASSERT_NE(exported, nullptr);

    ASSERT_TRUE(redirectImport("kernel32.dll", "GetCurrentProcessId",
                               reinterpret_cast<const void*>(&fakeProcessId)));
    const DWORD redirectedId = processIdThroughImport();
    const DWORD exportedId = exported();
    // The same patch run backwards: the entry now holds fakeProcessId, so that is the target to
    // search for and the exported address is what goes in. The ids are compared after this, with
    // the real import back in place.
    const bool restored = patchImportEntry(
        "kernel32.dll", addressOf(reinterpret_cast<const void*>(&fakeProcessId)),
        addressOf(reinterpret_cast<const void*>(exported)), addressOf(GetModuleHandleA(nullptr)));
    EXPECT_EQ(redirectedId, 4242u);
    EXPECT_EQ(exportedId, realId);
    EXPECT_TRUE(restored);
    EXPECT_EQ(processIdThroughImport(), realId);
}

// Each call has one thing wrong, first the module and then the function, so neither failure can
// hide the other. The last check shows that the import still leads to the real function.
TEST(RedirectImport, NeedsALoadedModuleThatExportsTheFunction) {
    const void* replacement = reinterpret_cast<const void*>(&fakeProcessId);
    EXPECT_FALSE(redirectImport("kelmora-no-such-module.dll", "GetCurrentProcessId", replacement));
    EXPECT_FALSE(redirectImport("kernel32.dll", "KelmoraNoSuchFunction", replacement));
    EXPECT_NE(processIdThroughImport(), 4242u);
}

} // namespace
