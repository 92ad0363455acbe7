// Commands that show the game data the selectors change: the stadium table, the music
// list, the category lists as the game's list code hands them to the category routine,
// the exhibition jump sites run in place, and a raw dump of host memory.
#include "command.h"
#include "host_image.h"
#include "site_runner.h"

#include "patch/host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::uint8_t* hostBytes(host::Address address) {
    return reinterpret_cast<const std::uint8_t*>(address);
}

std::uint32_t read32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// The text a host pointer names, "(null)" for none.
const char* pointedText(std::uint32_t address) {
    return address ? reinterpret_cast<const char*>(address) : "(null)";
}

// A text stored in place, at most capacity bytes (a missing NUL ends it there).
std::string inlineText(const std::uint8_t* at, std::size_t capacity) {
    const void* end = std::memchr(at, 0, capacity);
    std::size_t length = end ? static_cast<const std::uint8_t*>(end) - at : capacity;
    return std::string(reinterpret_cast<const char*>(at), length);
}

int showStadiums(const standin::Arguments&) {
    using Layout = host::StadiumRecordLayout;
    for (int k = 0; k < HOST_STADIUM_COUNT; ++k) {
        const std::uint8_t* record = hostBytes(HOST_STADIUM_TABLE + k * HOST_STADIUM_RECORD_SIZE);
        std::printf("stadium\t%d\t%u\t%u\t%u\t%u\t%u\t%ld\t%ld\t%s\t%s\t%s\t%s\n", k,
                    record[Layout::licensed], record[Layout::u2], record[Layout::u3],
                    record[Layout::u4], record[Layout::sod],
                    static_cast<long>(static_cast<std::int32_t>(read32(record + Layout::audience))),
                    static_cast<long>(static_cast<std::int32_t>(read32(record + Layout::year))),
                    inlineText(record + Layout::name, Layout::nameCapacity).c_str(),
                    pointedText(read32(record + Layout::continent)),
                    pointedText(read32(record + Layout::nation)),
                    pointedText(read32(record + Layout::city)));
    }
    return 0;
}

int showMusic(const standin::Arguments&) {
    using Layout = host::MusicEntryLayout;
    for (int k = 0; k < HOST_MUSIC_COUNT; ++k) {
        const std::uint8_t* entry = hostBytes(HOST_MUSIC_TABLE + k * HOST_MUSIC_ENTRY_SIZE);
        std::uint16_t index;
        std::memcpy(&index, entry + Layout::index, 2);
        std::printf("music\t%d\t%u\t%s\t%s\n", k, index, pointedText(read32(entry + Layout::name)),
                    pointedText(read32(entry + Layout::artist)));
    }
    return 0;
}

// Runs the game's nation list code, then its league list code, and shows every call of the
// category routine: row, list kind, team count, team ids, text, icon.
int showCategories(const standin::Arguments&) {
    standin::clearHostRoutineCalls();
    standin::HostState entry;
    entry.ecx = 0x0C0C0C0C;  // the lists' owner object
    standin::runHostCode(HOST_NATION_LIST_SITE, HOST_NATION_LIST_END, entry);
    standin::runHostCode(HOST_LEAGUE_LIST_SITE, HOST_LEAGUE_LIST_END, entry);
    for (const standin::CategoryRoutineCall& call : standin::categoryRoutineCalls()) {
        std::string teams;
        for (std::uint16_t id : call.teamIds)
            teams += (teams.empty() ? "" : ",") + std::to_string(id);
        std::printf("category\t%u\t%u\t%ld\t%s\t%s\t%s\n", call.row, call.kind,
                    static_cast<long>(call.teamCount), teams.c_str(),
                    call.textAddress ? call.text.c_str() : "(null)", call.icon.c_str());
    }
    return 0;
}

bool parseNumber(const std::string& text, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0';
}

// dump ADDRESS LENGTH: "dump", a tab and the bytes as hexadecimal pairs, on one line.
int dumpMemory(const standin::Arguments& arguments) {
    unsigned long address = 0, length = 0;
    if (!parseNumber(arguments[0], address) || !parseNumber(arguments[1], length)) {
        std::fprintf(stderr, "dump: ADDRESS and LENGTH are numbers (0x for hexadecimal)\n");
        return 64;
    }
    const std::uint8_t* bytes = hostBytes(address);
    std::printf("dump\t");
    for (unsigned long i = 0; i < length; ++i) std::printf("%02x", bytes[i]);
    std::printf("\n");
    return 0;
}

// The game's exhibition mode code, run from start to continuation with EAX given, ESI on an
// object whose field 0x17C holds exhibitionField, EBP 0x0E0E0E0E and ECX 0x0C0C0C0C; shows
// what the host has at the continuation.
constexpr std::uint32_t exhibitionField = 0x17C0017C;

int runExhibitionCode(const char* name, host::Address start, host::Address continuation,
                      const std::string& eaxText) {
    unsigned long eax = 0;
    if (!parseNumber(eaxText, eax)) {
        std::fprintf(stderr, "%s: EAX is a number (0x for hexadecimal)\n", name);
        return 64;
    }
    static std::uint32_t object[0x200 / 4];
    object[HOST_SUBSTITUTE_ECX_FIELD / 4] = exhibitionField;
    standin::HostState entry;
    entry.eax = static_cast<std::uint32_t>(eax);
    entry.ecx = 0x0C0C0C0C;
    entry.ebp = 0x0E0E0E0E;
    entry.esi = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
    const standin::HostState exit = standin::runHostCode(start, continuation, entry);
    std::printf("%s\teax=%08X\tecx=%08X\tebp=%08X\tflags=%03X\n", name, exit.eax, exit.ecx,
                exit.ebp, exit.eflags & standin::kStatusFlags);
    return 0;
}

// All three sites in order: HOST_CAPTURE_SITE (sub eax, 0x1004), HOST_MODE_SITE (ebp = 1,
// sub eax, 2), HOST_SUBSTITUTE_SITE (ecx = [esi + 0x17C]).
int runExhibitionMode(const standin::Arguments& arguments) {
    return runExhibitionCode("exhibition-mode", HOST_CAPTURE_SITE, HOST_SUBSTITUTE_CONTINUE,
                             arguments[0]);
}

// The last site alone.
int runExhibitionSubstitute(const standin::Arguments& arguments) {
    return runExhibitionCode("exhibition-substitute", HOST_SUBSTITUTE_SITE,
                             HOST_SUBSTITUTE_CONTINUE, arguments[0]);
}

// A host address in a usage text, spelled as patch/host.h writes its constant ("0x" and
// upper-case digits), so that the text stays one string literal.
#define HOST_ADDRESS_TEXT(address) HOST_ADDRESS_SPELLING(address)
#define HOST_ADDRESS_SPELLING(address) #address

standin::CommandRegistration stadiumsCommand(
    {"stadiums", 0, showStadiums, "stadiums                  the 24 stadium records"});
standin::CommandRegistration musicCommand(
    {"music", 0, showMusic, "music                     the 47 music entries"});
standin::CommandRegistration categoriesCommand(
    {"categories", 0, showCategories, "categories                the game's category lists"});
standin::CommandRegistration exhibitionModeCommand(
    {"exhibition-mode", 1, runExhibitionMode,
     "exhibition-mode EAX       run the exhibition mode code " HOST_ADDRESS_TEXT(HOST_CAPTURE_SITE) " .. " HOST_ADDRESS_TEXT(
         HOST_SUBSTITUTE_CONTINUE)});
standin::CommandRegistration exhibitionSubstituteCommand(
    {"exhibition-substitute", 1, runExhibitionSubstitute,
     "exhibition-substitute EAX run the exhibition code " HOST_ADDRESS_TEXT(HOST_SUBSTITUTE_SITE) " .. " HOST_ADDRESS_TEXT(
         HOST_SUBSTITUTE_CONTINUE)});
standin::CommandRegistration dumpCommand(
    {"dump", 2, dumpMemory, "dump ADDRESS LENGTH       host bytes in hexadecimal"});

} // namespace
