#include "host_image.h"

#include "command.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>

extern "C" {
// host_section.S
extern char hostImageStart[];
extern char standinHostData[];
extern char hostImageEnd[];
extern const std::uint32_t standinCodeRegions[];     // pairs of start and end
extern const std::uint32_t standinCodeRegionsEnd[];
// host_image.S
void standinTraceRoutine();
void standinCategoryRoutine();
void standinCreateEvent();
// Called from host_image.S.
std::uint32_t recordTraceRoutineCall(std::uint32_t archive, std::uint32_t entry);
void recordCategoryRoutineCall(std::uint32_t ecx, const std::uint32_t* arguments);
}

namespace standin {
namespace {

constexpr std::uint8_t kInt3 = 0xCC;

host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <typename Function>
host::Address routineAddress(Function* function) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(function));
}

// --- The stand-in's own data in the host section -------------------------------------------

// One category as the game's list code reads it.
struct CategoryRow {
    host::Address text;
    host::Address icon;
    host::Address teamIds;
    std::int32_t teamCount;
};
static_assert(sizeof(CategoryRow) == 16, "the list code indexes rows by shifting by 4");

constexpr int kMaxListRows = 8;
constexpr int kMaxRowTeams = 32;

// Set when the image is filled; standin.exe's file holds the filled image, mark included.
constexpr std::uint32_t kFilledMark = 0x474D4948; // "HIMG"

struct StandinData {
    host::Address createEventSlot;
    std::int32_t nationCount;
    std::int32_t leagueCount;
    std::uint32_t filledMark;
    CategoryRow nationRows[kMaxListRows];
    CategoryRow leagueRows[kMaxListRows];
    std::uint16_t teamIds[2 * kMaxListRows][kMaxRowTeams];
    char texts[0x8000];
};
static_assert(sizeof(StandinData) <= STANDIN_HOST_DATA_BYTES, "fits the area in host_section.S");

StandinData& standinData() { return *reinterpret_cast<StandinData*>(standinHostData); }

// Texts that the image points to, laid out one after the other.
class TextPool {
public:
    explicit TextPool(char* begin, std::size_t size) : next_(begin), end_(begin + size) {}
    host::Address add(const std::string& text) {
        if (static_cast<std::size_t>(end_ - next_) < text.size() + 1) {
            std::fprintf(stderr, "standin: the host text area is full\n");
            std::abort();
        }
        char* placed = next_;
        std::memcpy(placed, text.c_str(), text.size() + 1);
        next_ += text.size() + 1;
        return addressOf(placed);
    }

private:
    char* next_;
    char* end_;
};

// --- Host code -------------------------------------------------------------------------------

// Host code assembled at its host address: bytes as the game has them, with branch
// displacements computed from where each instruction lies.
class Code {
public:
    explicit Code(host::Address origin) : origin_(origin) {}

    host::Address origin() const { return origin_; }
    host::Address here() const { return origin_ + static_cast<host::Address>(bytes_.size()); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    Code& emit(std::initializer_list<std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    Code& u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    Code& call(host::Address target) { return emit({0xE8}).u32(target - (here() + 4)); }
    Code& jump(host::Address target) { return emit({0xE9}).u32(target - (here() + 4)); }
    Code& shortJump(host::Address target) {
        const std::int32_t displacement = static_cast<std::int32_t>(target - (here() + 2));
        check(displacement >= -128 && displacement <= 127, "short jump out of reach");
        return emit({0xEB, static_cast<std::uint8_t>(displacement)});
    }
    // A forward short branch (opcode 0x7x): returns the place to bind() to its target.
    std::size_t forwardBranch(std::uint8_t opcode) {
        emit({opcode, 0});
        return bytes_.size();
    }
    void bind(std::size_t branchEnd) {
        const std::size_t distance = bytes_.size() - branchEnd;
        check(distance <= 127, "short branch out of reach");
        bytes_[branchEnd - 1] = static_cast<std::uint8_t>(distance);
    }
    // Multi-byte no-operations up to the next multiple of alignment (a loop head).
    Code& alignWithNops(host::Address alignment) {
        static const std::vector<std::uint8_t> nops[] = {
            {},
            {0x90},
            {0x66, 0x90},
            {0x0F, 0x1F, 0x00},
            {0x0F, 0x1F, 0x40, 0x00},
            {0x0F, 0x1F, 0x44, 0x00, 0x00},
            {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
            {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
        };
        while (here() % alignment != 0) {
            const std::size_t gap = std::min<std::size_t>(7, alignment - here() % alignment);
            bytes_.insert(bytes_.end(), nops[gap].begin(), nops[gap].end());
        }
        return *this;
    }
    Code& fillTo(host::Address end, std::uint8_t filler) {
        check(here() <= end, "host code longer than its place");
        bytes_.resize(end - origin_, filler);
        return *this;
    }

    static void check(bool condition, const char* what) {
        if (condition) return;
        std::fprintf(stderr, "standin: host image: %s\n", what);
        std::abort();
    }

private:
    host::Address origin_;
    std::vector<std::uint8_t> bytes_;
};

// The game's category list code: for each row of one list, the category routine is called
// with ECX as it was on entry; EDI keeps that ECX; every other register and the flags are
// kept. The nation list numbers its rows from 0, the league list after the nations.
Code listCode(host::Address site, host::Address end, host::Address count, host::Address rows,
              std::uint8_t kind, host::Address rowOffset) {
    Code code(site);
    code.emit({0x8B, 0xF9});             // mov edi, ecx      the lists' owner
    code.emit({0x60, 0x9C});             // pushad / pushfd
    code.emit({0x31, 0xDB});             // xor ebx, ebx      index in the list
    code.alignWithNops(16);
    const host::Address loop = code.here();
    code.emit({0x3B, 0x1D}).u32(count);  // cmp ebx, [count]
    const std::size_t done = code.forwardBranch(0x7D); // jge done
    code.emit({0x8B, 0xC3});             // mov eax, ebx
    code.emit({0xC1, 0xE0, 0x04});       // shl eax, 4
    code.emit({0x8D, 0xB0}).u32(rows);   // lea esi, [eax + rows]
    code.emit({0xFF, 0x76, 0x04});       // push [esi+4]      icon
    code.emit({0xFF, 0x36});             // push [esi]        text or null
    code.emit({0x6A, 0x00});             // push 0
    code.emit({0xFF, 0x76, 0x0C});       // push [esi+12]     team count
    code.emit({0xFF, 0x76, 0x08});       // push [esi+8]      team ids
    code.emit({0x6A, kind});             // push kind
    if (rowOffset != 0) {
        code.emit({0x8B, 0xC3});                       // mov eax, ebx
        code.emit({0x03, 0x05}).u32(rowOffset);        // add eax, [nation count]
        code.emit({0x50});                             // push eax   row
    } else {
        code.emit({0x53});                             // push ebx   row
    }
    code.emit({0x8B, 0xCF});             // mov ecx, edi
    code.call(HOST_CATEGORY_ROUTINE);    // callee removes the seven arguments
    code.emit({0x43});                   // inc ebx
    code.shortJump(loop);
    code.bind(done);
    code.emit({0x9D, 0x61});             // popfd / popad
    if (code.here() != end) {
        code.shortJump(end);
        code.fillTo(end, kInt3);
    }
    return code;
}

// A 16-bit value that lies in the low half of a "cmp eax, imm32" operand.
Code compareWithValue(host::Address value, std::uint16_t original) {
    Code code(value - 1);
    code.emit({0x3D}).u32(original);
    return code;
}

std::vector<Code> hostCode() {
    StandinData& data = standinData();
    std::vector<Code> pieces;
    auto add = [&pieces](Code code) { pieces.push_back(std::move(code)); };

    // Archive read path and archive loading.
    add(Code(HOST_READ_ISSUE_SITE).emit({0x8B, 0x4E, 0x34,    // mov ecx, [esi+0x34]
                                         0x51,                // push ecx
                                         0xFF, 0xD0,          // call eax
                                         0x83, 0xC4, 0x04,    // add esp, 4
                                         0xC7, 0x46, 0x04, 0x00, 0x00, 0x00, 0x00})); // mov dword [esi+4], 0
    add(Code(HOST_TRACE_CALL_SITE).emit({0x50, 0x51})         // push eax / push ecx
            .call(HOST_TRACE_ROUTINE)
            .emit({0x83, 0xC4, 0x08}));                       // add esp, 8
    add(Code(HOST_TRACE_JUMP_SITE).emit({0x8B, 0x86, 0xAC, 0x00, 0x00, 0x00})); // mov eax, [esi+0xAC]
    add(Code(HOST_OPEN_EVENT_SITE).emit({0x6A, 0x00,          // push 0   name
                                         0x6A, 0x00,          // push 0   not signalled
                                         0x6A, 0x01,          // push 1   manual reset
                                         0x6A, 0x00,          // push 0   no security attributes
                                         0xFF, 0x15})         // call [slot]   CreateEventA
            .u32(addressOf(&data.createEventSlot)));
    add(Code(HOST_CLOSE_EVENT_SITE).emit({0x50,               // push eax
                                          0xFF, 0xD3,         // call ebx
                                          0x89, 0xB7, 0x7C, 0x02, 0x00, 0x00, // mov [edi+0x27C], esi
                                          0x8B, 0xCF}));      // mov ecx, edi
    add(Code(HOST_REQUEST_SIZE_SITE).emit({0x05, 0xFF, 0x07, 0x00, 0x00})); // add eax, 0x7FF
    add(Code(HOST_ENTRY_SIZE_SITE).emit({0x8B, 0x8C, 0xBE, 0x1C, 0x01, 0x00, 0x00})); // mov ecx, [esi+edi*4+0x11C]
    add(Code(HOST_STORE_ENTRY_SIZE_SITE).emit({0x8B, 0x44, 0x24, 0x24,  // mov eax, [esp+0x24]
                                               0x89, 0x10}));           // mov [eax], edx
    add(Code(HOST_READ_LIMIT_SITE).emit({0x89, 0x42, 0x08,    // mov [edx+8], eax
                                         0x89, 0x07}));       // mov [edi], eax
    add(Code(HOST_LOAD_AFS_SITE).emit({0x89, 0x34, 0x9D})     // mov [ebx*4 + table], esi
            .u32(HOST_ARCHIVE_OBJECT_TABLE));
    add(Code(HOST_DIRECT_READ_ROUTINE).emit({0xC3}));         // ret

    // Exhibition mode code: three sites joined by jumps.
    add(Code(HOST_CAPTURE_SITE).emit({0x2D}).u32(HOST_CAPTURE_SUBTRAHEND) // sub eax, 0x1004
            .shortJump(HOST_MODE_SITE));
    add(Code(HOST_MODE_SITE).emit({0x31, 0xED,                // xor ebp, ebp
                                   0x45,                      // inc ebp
                                   0x83, 0xE8, 0x02,          // sub eax, 2   (its flags are left)
                                   0x90})                     // nop
            .jump(HOST_SUBSTITUTE_SITE));
    add(Code(HOST_SUBSTITUTE_SITE).emit({0x8B, 0x8E}).u32(HOST_SUBSTITUTE_ECX_FIELD)); // mov ecx, [esi+0x17C]
    add(compareWithValue(HOST_EXHIBITION_VALUE_1, kOriginalExhibitionValueOdd));
    add(compareWithValue(HOST_EXHIBITION_VALUE_2, kOriginalExhibitionValueEven));
    add(compareWithValue(HOST_EXHIBITION_VALUE_3, kOriginalExhibitionValueOdd));
    add(compareWithValue(HOST_EXHIBITION_VALUE_4, kOriginalExhibitionValueEven));
    add(compareWithValue(HOST_EXHIBITION_VALUE_5, kOriginalExhibitionValueOdd));
    add(compareWithValue(HOST_EXHIBITION_VALUE_6, kOriginalExhibitionValueEven));
    add(Code(HOST_EXHIBITION_NOP_RANGE).emit({
        0x8B, 0x86, 0x5C, 0x02, 0x00, 0x00,   // mov eax, [esi+0x25C]
        0x85, 0xC0,                           // test eax, eax
        0x74, 0x0C,                           // je +12
        0x8B, 0x8E, 0x60, 0x02, 0x00, 0x00,   // mov ecx, [esi+0x260]
        0x89, 0x8E, 0x64, 0x02, 0x00, 0x00,   // mov [esi+0x264], ecx
        0xC6, 0x46, 0x10, 0x01,               // mov byte [esi+0x10], 1
        0xC3}));                              // ret (after the 26 bytes)
    add(Code(HOST_STADIUM_VALUE - 1).emit({0xB8}).u32(kOriginalStadiumValue).emit({0xC3})); // mov eax, value / ret

    // Category lists.
    add(listCode(HOST_NATION_LIST_SITE, HOST_NATION_LIST_END, addressOf(&data.nationCount),
                 addressOf(data.nationRows), 0, 0));
    add(listCode(HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END, addressOf(&data.leagueCount),
                 addressOf(data.leagueRows), 1, addressOf(&data.nationCount)));

    // Host routines: jumps to the stand-in's recorders.
    add(Code(HOST_TRACE_ROUTINE).jump(routineAddress(standinTraceRoutine)));
    add(Code(HOST_CATEGORY_ROUTINE).jump(routineAddress(standinCategoryRoutine)));
    return pieces;
}

// --- Host tables ---------------------------------------------------------------------------

const char* const kStadiumNames[HOST_STADIUM_COUNT] = {
    "Aldermoor Park",      "Bayside Arena",       "Castle Fields",     "Dunmore Stadium",
    "Eastbrook Ground",    "Falcon Crest Stadium", "Glenview Park",    "Harbour Lights Arena",
    "Ironbridge Stadium",  "Juniper Fields",      "Kingsway Ground",   "Lakeside Stadium",
    "Millbrook Arena",     "Northgate Park",      "Oakridge Stadium",  "Pinewood Ground",
    "Queensferry Park",    "Riverside Arena",     "Stonehaven Stadium", "Thornbury Park",
    "Upton Fields",        "Valley Road",         "Westcliff Stadium", "Yarrow Park",
};
const char* const kContinents[] = {"Europe", "South America", "Africa", "Asia"};
const char* const kNations[] = {"Northland", "Costa Verde", "Sahelia", "Eastmark"};
const char* const kMusicTitles[] = {"Kick Off", "Terrace Song", "Half Time", "Final Whistle",
                                    "Extra Time", "Golden Goal", "Derby Day", "Cup Run"};
const char* const kArtists[] = {"The Terraces", "North Stand Choir", "Half Time Band",
                                "Kick Off Collective", "Extra Time"};

void fillStadiumTable(TextPool& texts) {
    std::uint8_t* table = reinterpret_cast<std::uint8_t*>(HOST_STADIUM_TABLE);
    host::Address continents[4], nations[4];
    for (int i = 0; i < 4; ++i) {
        continents[i] = texts.add(kContinents[i]);
        nations[i] = texts.add(kNations[i]);
    }
    using Layout = host::StadiumRecordLayout;
    for (int k = 0; k < HOST_STADIUM_COUNT; ++k) {
        std::uint8_t* record = table + k * HOST_STADIUM_RECORD_SIZE;
        // Bytes the plug-in never writes carry a pattern, so that a stray write shows.
        for (int i = 0; i < HOST_STADIUM_RECORD_SIZE; ++i)
            record[i] = static_cast<std::uint8_t>(0xA0 + 3 * k + 7 * i) | 1;
        record[Layout::licensed] = static_cast<std::uint8_t>(k % 2);
        record[Layout::u2] = static_cast<std::uint8_t>(3 * k % 7);
        record[Layout::u3] = static_cast<std::uint8_t>(k % 4);
        record[Layout::u4] = static_cast<std::uint8_t>(5 * k % 9);
        record[Layout::sod] = static_cast<std::uint8_t>(k % 3);
        const std::uint32_t audience = 18000 + 2750 * k, year = 1921 + 3 * k;
        std::memcpy(record + Layout::audience, &audience, 4);
        std::memcpy(record + Layout::year, &year, 4);
        std::memset(record + Layout::name, 0, Layout::nameCapacity);
        std::strcpy(reinterpret_cast<char*>(record + Layout::name), kStadiumNames[k]);
        const std::string name = kStadiumNames[k];
        const host::Address city = texts.add(name.substr(0, name.find(' ')) + " City");
        std::memcpy(record + Layout::continent, &continents[k % 4], 4);
        std::memcpy(record + Layout::nation, &nations[k % 4], 4);
        std::memcpy(record + Layout::city, &city, 4);
    }
}

void fillMusicList(TextPool& texts) {
    std::uint8_t* table = reinterpret_cast<std::uint8_t*>(HOST_MUSIC_TABLE);
    host::Address artists[5];
    for (int i = 0; i < 5; ++i) artists[i] = texts.add(kArtists[i]);
    using Layout = host::MusicEntryLayout;
    for (int k = 0; k < HOST_MUSIC_COUNT; ++k) {
        std::uint8_t* entry = table + k * HOST_MUSIC_ENTRY_SIZE;
        const std::uint16_t index = static_cast<std::uint16_t>(100 + k);
        std::memcpy(entry + Layout::index, &index, 2);
        entry[2] = 0x4D;                                  // never written by the plug-in
        entry[3] = static_cast<std::uint8_t>(0x80 | k);
        const host::Address name =
            texts.add(std::string(kMusicTitles[k % 8]) + " " + std::to_string(k / 8 + 1));
        std::memcpy(entry + Layout::name, &name, 4);
        std::memcpy(entry + Layout::artist, &artists[k % 5], 4);
    }
}

void fillCategoryLists(TextPool& texts) {
    StandinData& data = standinData();
    int teamBlock = 0;
    auto fill = [&](const std::vector<HostCategory>& categories, CategoryRow* rows) {
        for (std::size_t i = 0; i < categories.size(); ++i) {
            const HostCategory& category = categories[i];
            std::uint16_t* teams = data.teamIds[teamBlock++];
            std::copy(category.teamIds.begin(), category.teamIds.end(), teams);
            rows[i].text = category.text ? texts.add(category.text) : 0;
            rows[i].icon = texts.add(category.icon);
            rows[i].teamIds = addressOf(teams);
            rows[i].teamCount = static_cast<std::int32_t>(category.teamIds.size());
        }
        return static_cast<std::int32_t>(categories.size());
    };
    data.nationCount = fill(hostNationCategories(), data.nationRows);
    data.leagueCount = fill(hostLeagueCategories(), data.leagueRows);
}

// --- Filling ---------------------------------------------------------------------------------

std::set<host::Address> pagesOf(const std::vector<Code>& pieces) {
    std::set<host::Address> pages;
    for (const Code& piece : pieces) {
        const host::Address last = piece.origin() + static_cast<host::Address>(piece.bytes().size()) - 1;
        for (host::Address page = piece.origin() & ~(kPageSize - 1); page <= last; page += kPageSize)
            pages.insert(page);
    }
    return pages;
}

void protect(host::Address address, std::uint32_t length, DWORD protection) {
    DWORD previous = 0;
    if (!VirtualProtect(reinterpret_cast<void*>(address), length, protection, &previous)) {
        std::fprintf(stderr, "standin: cannot set the protection of the host image at 0x%X (error %lu)\n",
                     address, GetLastError());
        std::abort();
    }
}

// A range that lies in one of the code sections of the image (host_section.S).
bool inCodeSection(host::Address begin, host::Address end) {
    for (const std::uint32_t* region = standinCodeRegions; region < standinCodeRegionsEnd; region += 2)
        if (begin >= region[0] && end <= region[1]) return true;
    return false;
}

// Every site has its code, of at least the site's length, no two pieces overlap, and all
// code lies in the image's code sections.
void checkLayout(std::vector<Code> pieces) {
    std::sort(pieces.begin(), pieces.end(),
              [](const Code& a, const Code& b) { return a.origin() < b.origin(); });
    for (std::size_t i = 1; i < pieces.size(); ++i)
        Code::check(pieces[i - 1].here() <= pieces[i].origin(), "host code pieces overlap");
    for (const Code& piece : pieces)
        Code::check(inCodeSection(piece.origin(), piece.here()), "host code outside the image's code sections");
    for (const HookSite& site : hookSites()) {
        auto piece = std::find_if(pieces.begin(), pieces.end(),
                                  [&site](const Code& code) { return code.origin() == site.address; });
        Code::check(piece != pieces.end(), "a hook site without host code");
        Code::check(piece->bytes().size() >= site.length, "host code shorter than its hook site");
    }
}

void fillHostImage() {
    const std::vector<Code> pieces = hostCode();
    checkLayout(pieces);
    const std::set<host::Address> codePages = pagesOf(pieces);

    // Data pages read-write (a loaded image's writable section may start out copy-on-write).
    protect(addressOf(hostImageStart), addressOf(hostImageEnd) - addressOf(hostImageStart), PAGE_READWRITE);
    for (host::Address page : codePages) {
        std::memset(reinterpret_cast<void*>(page), kInt3, kPageSize);
    }
    for (const Code& piece : pieces)
        std::memcpy(reinterpret_cast<void*>(piece.origin()), piece.bytes().data(), piece.bytes().size());

    for (host::Address scratch : {scratchPageBelowSites(), scratchPageAboveSites()})
        std::memset(reinterpret_cast<void*>(scratch), 0, kPageSize);
    std::memset(reinterpret_cast<void*>(HOST_ARCHIVE_OBJECT_TABLE), 0, 4 * HOST_ARCHIVE_OBJECT_COUNT);

    StandinData& data = standinData();
    std::memset(&data, 0, sizeof data);
    // The game calls CreateEventA through this slot; the entry (host_image.S) goes on to the
    // import, so the slot holds an address fixed when the stand-in is linked.
    data.createEventSlot = routineAddress(standinCreateEvent);
    TextPool texts(data.texts, sizeof data.texts);
    fillStadiumTable(texts);
    fillMusicList(texts);
    fillCategoryLists(texts);

    data.filledMark = kFilledMark;
    for (host::Address page : codePages) protect(page, kPageSize, PAGE_EXECUTE_READ);
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
}

std::mutex& imageMutex() {
    static std::mutex mutex;
    return mutex;
}
bool imageFilled = false;

// --- Recorded routine calls ------------------------------------------------------------------

std::mutex& callsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<TraceRoutineCall>& traceCalls() {
    static std::vector<TraceRoutineCall> calls;
    return calls;
}
std::vector<CategoryRoutineCall>& categoryCalls() {
    static std::vector<CategoryRoutineCall> calls;
    return calls;
}

std::string copyText(host::Address address) {
    if (address == 0) return std::string();
    const char* text = reinterpret_cast<const char*>(address);
    return std::string(text, strnlen(text, 4096));
}

const PreparationRegistration preparation(prepareHostImage, 0);

} // namespace

void prepareHostImage() {
    std::lock_guard<std::mutex> lock(imageMutex());
    if (imageFilled) return;
    // standin.exe: the file held the image, and the plug-in may have patched it already.
    if (!hostImageFromFile()) fillHostImage();
    imageFilled = true;
}

bool hostImageFromFile() { return standinData().filledMark == kFilledMark; }

bool writeImageFile(const std::string& path) {
    char self[MAX_PATH] = {};
    if (!GetModuleFileNameA(nullptr, self, MAX_PATH) || !CopyFileA(self, path.c_str(), FALSE)) return false;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The sections of this program's own image that lie in the host image and have file
    // bytes: their memory goes to their place in the file.
    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    bool written = true;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections && written; ++i, ++section) {
        const std::uint8_t* memory = base + section->VirtualAddress;
        if (section->SizeOfRawData == 0 || memory < reinterpret_cast<const std::uint8_t*>(hostImageStart) ||
            memory + section->SizeOfRawData > reinterpret_cast<const std::uint8_t*>(hostImageEnd))
            continue;
        DWORD done = 0;
        written = SetFilePointer(file, static_cast<LONG>(section->PointerToRawData), nullptr, FILE_BEGIN) !=
                      INVALID_SET_FILE_POINTER &&
                  WriteFile(file, memory, section->SizeOfRawData, &done, nullptr) &&
                  done == section->SizeOfRawData;
    }
    return CloseHandle(file) && written;
}

void resetHostImage() {
    {
        std::lock_guard<std::mutex> lock(imageMutex());
        fillHostImage();
        imageFilled = true;
    }
    clearHostRoutineCalls();
}

const std::vector<HookSite>& hookSites() {
    static const std::vector<HookSite> sites = {
        {"hookReadIssue", HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END - HOST_READ_ISSUE_SITE},
        {"hookTraceCall", HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END - HOST_TRACE_CALL_SITE},
        {"hookTraceJump", HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE - HOST_TRACE_JUMP_SITE},
        {"hookOpenOnEvent", HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END - HOST_OPEN_EVENT_SITE},
        {"hookCloseOnEvent", HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END - HOST_CLOSE_EVENT_SITE},
        {"hookRequestSize", HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE - HOST_REQUEST_SIZE_SITE},
        {"hookEntrySize", HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE - HOST_ENTRY_SIZE_SITE},
        {"hookStoreEntrySize", HOST_STORE_ENTRY_SIZE_SITE,
         HOST_STORE_ENTRY_SIZE_CONTINUE - HOST_STORE_ENTRY_SIZE_SITE},
        {"hookReadLimit", HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE - HOST_READ_LIMIT_SITE},
        {"hookLoadAfs", HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE - HOST_LOAD_AFS_SITE},
        {"exhibition capture", HOST_CAPTURE_SITE, HOST_CAPTURE_CONTINUE - HOST_CAPTURE_SITE},
        {"exhibition mode", HOST_MODE_SITE, HOST_MODE_CONTINUE - HOST_MODE_SITE},
        {"exhibition substitute", HOST_SUBSTITUTE_SITE, HOST_SUBSTITUTE_CONTINUE - HOST_SUBSTITUTE_SITE},
        {"league list", HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END - HOST_LEAGUE_LIST_SITE},
        {"nation list", HOST_NATION_LIST_SITE, HOST_NATION_LIST_END - HOST_NATION_LIST_SITE},
    };
    return sites;
}

bool writeHostMemory(host::Address address, const void* bytes, std::size_t length) {
    if (length == 0) return true;
    const host::Address end = address + static_cast<host::Address>(length);
    if (end < address) return false;
    // Every page first: nothing is written unless all of them can be.
    for (host::Address page = address & ~(kPageSize - 1); page < end; page += kPageSize) {
        MEMORY_BASIC_INFORMATION info{};
        if (!VirtualQuery(reinterpret_cast<void*>(page), &info, sizeof info) || info.State != MEM_COMMIT)
            return false;
        if (page + kPageSize < page) break;
    }
    const std::uint8_t* source = static_cast<const std::uint8_t*>(bytes);
    for (host::Address at = address; at < end;) {
        const host::Address pageEnd = (at & ~(kPageSize - 1)) + kPageSize;
        const std::uint32_t chunk = std::min<host::Address>(end - at, pageEnd - at);
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info);
        const bool executable = (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                                 PAGE_EXECUTE_WRITECOPY)) != 0;
        DWORD previous = 0;
        if (!VirtualProtect(reinterpret_cast<void*>(at), chunk,
                            executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE, &previous))
            return false;
        std::memcpy(reinterpret_cast<void*>(at), source, chunk);
        DWORD ignored = 0;
        VirtualProtect(reinterpret_cast<void*>(at), chunk, previous, &ignored);
        FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(at), chunk);
        source += chunk;
        at += chunk;
        if (at == 0) break; // reached the top of the address space
    }
    return true;
}

std::uint32_t traceRoutineResult(std::uint32_t archive, std::uint32_t entry) {
    return 0x5A000000u ^ (archive << 16) ^ entry;
}

std::vector<TraceRoutineCall> traceRoutineCalls() {
    std::lock_guard<std::mutex> lock(callsMutex());
    return traceCalls();
}

std::vector<CategoryRoutineCall> categoryRoutineCalls() {
    std::lock_guard<std::mutex> lock(callsMutex());
    return categoryCalls();
}

void clearHostRoutineCalls() {
    std::lock_guard<std::mutex> lock(callsMutex());
    traceCalls().clear();
    categoryCalls().clear();
}

const std::vector<HostCategory>& hostNationCategories() {
    static const std::vector<HostCategory> nations = {
        {"Europe", "flag_europe", {101, 102, 103}},
        {"Americas", "flag_americas", {201, 202}},
    };
    return nations;
}

const std::vector<HostCategory>& hostLeagueCategories() {
    static const std::vector<HostCategory> leagues = {
        {"Classic Clubs", "league_classic", {301, 302, 303, 304}},
    };
    return leagues;
}

host::Address scratchPageBelowSites() { return HOST_IMAGE_LOW; }

host::Address scratchPageAboveSites() {
    return (HOST_ARCHIVE_OBJECT_TABLE & ~(kPageSize - 1)) - kPageSize;
}

host::Address createEventSlot() { return addressOf(&standinData().createEventSlot); }

} // namespace standin

std::uint32_t recordTraceRoutineCall(std::uint32_t archive, std::uint32_t entry) {
    std::lock_guard<std::mutex> lock(standin::callsMutex());
    standin::traceCalls().push_back(standin::TraceRoutineCall{archive, entry});
    return standin::traceRoutineResult(archive, entry);
}

void recordCategoryRoutineCall(std::uint32_t ecx, const std::uint32_t* arguments) {
    standin::CategoryRoutineCall call;
    call.ecx = ecx;
    call.row = arguments[0];
    call.kind = arguments[1];
    call.teamIdsAddress = arguments[2];
    call.teamCount = static_cast<std::int32_t>(arguments[3]);
    call.fifth = arguments[4];
    call.textAddress = arguments[5];
    call.iconAddress = arguments[6];
    call.text = standin::copyText(call.textAddress);
    call.icon = standin::copyText(call.iconAddress);
    if (call.teamIdsAddress != 0) {
        const auto* ids = reinterpret_cast<const std::uint16_t*>(call.teamIdsAddress);
        const std::int32_t count = std::clamp<std::int32_t>(call.teamCount, 0, standin::kMaxCopiedTeams);
        call.teamIds.assign(ids, ids + count);
    }
    std::lock_guard<std::mutex> lock(standin::callsMutex());
    standin::categoryCalls().push_back(std::move(call));
}
