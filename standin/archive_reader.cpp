// The stand-in game's archive reader. Like the game, it keeps one archive object per
// archive number in the host's table HOST_ARCHIVE_OBJECT_TABLE, built from the archive file in the img
// folder of the game folder, and reads an entry by passing the host's sites in the game's
// order: request size, the two trace sites, entry size and its store, event creation, read
// limit, one read issue per chunk, release of the event. It never looks at patch folders:
// whatever it gets of a loose file, it gets through the plug-in's hooks at those sites.
//
//   load-archive N NAME   files archive N under the name text NAME (as the game would,
//                         e.g. img\sample.afs) through the filing site; the file read is
//                         img\ + the last component of NAME
//   load-archive-from N NAME FILE
//                         the same, with the game's own copy of the archive read from
//                         FILE (relative to the game folder), while the plug-in reads
//                         img\ + the last component of NAME
//   read N E OUT          reads entry E of archive N, writes the bytes the game got to OUT
//                         and prints "read<TAB>N<TAB>E<TAB>BYTES"
//   toc N                 prints the game's own table of archive N, one line per entry:
//                         "toc<TAB>N<TAB>E<TAB>OFFSET<TAB>SIZE"
#include "archive_reader.h"
#include "command.h"
#include "host_image.h"
#include "site_runner.h"

#include "patch/host.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The game's own read limit before the plug-in changes it: bytes per read issue.
constexpr std::uint32_t kGameReadLimit = 0x10000;
constexpr std::uint32_t kSectorSize = 0x800;

// The game's archive object. The fields at the hooks' offsets are the host's; the rest is
// the stand-in's own. The entry sizes follow the header in the same allocation.
struct ArchiveObjectHeader {
    HANDLE file;                        // +0x00 the archive, opened for overlapped reads
    std::uint32_t number;               // +0x04
    std::uint32_t entryCount;           // +0x08
    std::uint8_t unused1[HOST_TRACE_JUMP_ENTRY_FIELD - 0x0C];
    const std::uint32_t* entryOffsets;  // +0xAC loaded at the trace jump site
    std::uint8_t unused2[HOST_ENTRY_SIZE_TABLE - HOST_TRACE_JUMP_ENTRY_FIELD - 4];
};
static_assert(offsetof(ArchiveObjectHeader, entryOffsets) == HOST_TRACE_JUMP_ENTRY_FIELD, "host layout");
static_assert(sizeof(ArchiveObjectHeader) == HOST_ENTRY_SIZE_TABLE, "sizes follow at +0x11C");

// The game's read request record, passed to the read routine.
struct ReadRequest {
    HANDLE file;                // +0x00
    std::uint8_t* buffer;       // +0x04
    std::uint32_t limit;        // +0x08 bytes per read, written at the read-limit site
    std::uint32_t position;     // +0x0C
    std::uint32_t length;       // +0x10 bytes asked for by this read
    HANDLE event;               // +0x14
    std::uint32_t positionCopy; // +0x18
    std::uint32_t transferred;  // +0x1C bytes the read delivered
};
static_assert(offsetof(ReadRequest, file) == HOST_REQUEST_FILE, "host layout");
static_assert(offsetof(ReadRequest, limit) == HOST_READ_LIMIT_FIELD, "host layout");
static_assert(offsetof(ReadRequest, position) == HOST_REQUEST_POSITION, "host layout");
static_assert(offsetof(ReadRequest, event) == HOST_REQUEST_EVENT, "host layout");
static_assert(offsetof(ReadRequest, positionCopy) == HOST_REQUEST_POSITION_COPY, "host layout");

// The object the read issue site works on (ESI there).
struct ReadObject {
    std::uint32_t state;        // +0x00
    std::uint32_t busy;         // +0x04 cleared by the site's code
    std::uint8_t unused[HOST_READ_OBJECT_ROUTINE - 0x08];
    std::uint32_t routine;      // +0x30 the kind of read: the host's direct read routine
    ReadRequest* request;       // +0x34
};
static_assert(offsetof(ReadObject, busy) == HOST_READ_OBJECT_CLEARED, "host layout");
static_assert(offsetof(ReadObject, routine) == HOST_READ_OBJECT_ROUTINE, "host layout");
static_assert(offsetof(ReadObject, request) == HOST_READ_OBJECT_REQUEST, "host layout");

// The entry descriptor of the request-size site (ECX there).
struct EntryDescriptor {
    std::uint8_t unused[HOST_DESCRIPTOR_ARCHIVE];
    std::uint32_t archive;      // +0x0C
    std::uint32_t entry;        // +0x10
};
static_assert(offsetof(EntryDescriptor, entry) == HOST_DESCRIPTOR_ENTRY, "host layout");

// The reader's own state (EDI at the read-limit and release sites).
struct ReaderState {
    std::uint32_t readLimit;    // +0x00 written at the read-limit site
    std::uint8_t unused[HOST_RELEASE_OWNER_FIELD - 4];
    std::uint32_t owner;        // +0x27C written at the release site
};
static_assert(offsetof(ReaderState, owner) == HOST_RELEASE_OWNER_FIELD, "host layout");

// One loaded archive; the host's table points at its object. Kept to the end of the run,
// as the game keeps what it has loaded.
struct LoadedArchive {
    std::string nameText;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> objectMemory; // header + sizes, 32-bit aligned
    ArchiveObjectHeader* object() {
        return reinterpret_cast<ArchiveObjectHeader*>(objectMemory.data());
    }
    std::uint32_t* sizes() { return objectMemory.data() + sizeof(ArchiveObjectHeader) / 4; }
};
std::vector<std::unique_ptr<LoadedArchive>>& loadedArchives() {
    static std::vector<std::unique_ptr<LoadedArchive>> archives;
    return archives;
}

host::Address addressOf(const void* pointer) {
    return static_cast<host::Address>(reinterpret_cast<std::uintptr_t>(pointer));
}

ArchiveObjectHeader*& tableSlot(std::uint32_t number) {
    return *reinterpret_cast<ArchiveObjectHeader**>(
        static_cast<std::uintptr_t>(HOST_ARCHIVE_OBJECT_TABLE + 4 * number));
}

// The game finds its own files in whatever folder it was installed to: a folder whose name
// the ANSI code page cannot hold is named by its short form.
std::string gameFolder() {
    wchar_t wide[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, wide, MAX_PATH);
    char path[MAX_PATH] = {};
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, 0, wide, -1, path, MAX_PATH, nullptr, &lost);
    if (lost) {
        wchar_t shortForm[MAX_PATH] = {};
        GetShortPathNameW(wide, shortForm, MAX_PATH);
        WideCharToMultiByte(CP_ACP, 0, shortForm, -1, path, MAX_PATH, nullptr, nullptr);
    }
    if (char* slash = std::strrchr(path, '\\')) *slash = '\0';
    return path;
}

bool parseNumber(const std::string& text, std::uint32_t* value) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number > 0xFFFFFFFFul) return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The game's read: ReadFile at the record's position through its handle, waiting on the
// record's event for an overlapped handle. Entered from the host code at HOST_READ_ISSUE_SITE (cdecl).
extern "C" void standinDirectRead(ReadRequest* request) {
    OVERLAPPED overlapped{};
    overlapped.Offset = request->position;
    overlapped.hEvent = request->event;
    DWORD got = 0;
    BOOL done = ReadFile(request->file, request->buffer, request->length, &got, &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(request->file, &overlapped, &got, TRUE);
    request->transferred = done ? got : 0;
}

// Reads length bytes at offset of the archive file, for the reader's own table.
bool readArchiveBytes(HANDLE file, std::uint32_t offset, void* bytes, std::uint32_t length) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.Offset = offset;
    overlapped.hEvent = event;
    DWORD got = 0;
    BOOL done = ReadFile(file, bytes, length, &got, &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(file, &overlapped, &got, TRUE);
    CloseHandle(event);
    return done && got == length;
}

ArchiveObjectHeader* filedObject(std::uint32_t number) {
    return number < HOST_ARCHIVE_OBJECT_COUNT ? tableSlot(number) : nullptr;
}

const std::uint32_t* sizesOf(ArchiveObjectHeader* object) {
    return reinterpret_cast<const std::uint32_t*>(object + 1);
}

// Filing: mov [HOST_ARCHIVE_OBJECT_TABLE + 4*ebx], esi, with the name text in EAX.
bool fileObject(std::uint32_t number, LoadedArchive& archive, standin::HostPass pass, std::string* error) {
    standin::HostState entry;
    entry.ebx = number;
    entry.esi = addressOf(archive.object());
    entry.eax = addressOf(archive.nameText.c_str());
    standin::HostState exit;
    if (!pass(HOST_LOAD_AFS_SITE, HOST_LOAD_AFS_CONTINUE, entry, 0, &exit, error)) return false;
    if (tableSlot(number) != archive.object()) {
        *error = formatText("archive %u was not filed", number);
        return false;
    }
    return true;
}

bool loadArchiveFrom(const char* command, const std::string& numberText, const std::string& nameText,
                     const std::string& path) {
    std::uint32_t number = 0;
    if (!parseNumber(numberText, &number) || number >= HOST_ARCHIVE_OBJECT_COUNT) {
        std::fprintf(stderr, "%s: archive number %s is not 0 to %d\n", command, numberText.c_str(),
                     HOST_ARCHIVE_OBJECT_COUNT - 1);
        return false;
    }
    std::uint32_t count = 0;
    std::string error;
    if (!standin::loadArchive(number, nameText, path, &count, &error)) {
        std::fprintf(stderr, "%s: %s\n", command, error.c_str());
        return false;
    }
    std::printf("load-archive\t%u\t%s\t%u\n", number, nameText.c_str(), count);
    return true;
}

int loadArchiveCommand(const standin::Arguments& arguments) {
    const std::string& nameText = arguments[1];
    const std::size_t cut = nameText.find_last_of("\\/");
    const std::string fileName = cut == std::string::npos ? nameText : nameText.substr(cut + 1);
    return loadArchiveFrom("load-archive", arguments[0], nameText, gameFolder() + "\\img\\" + fileName) ? 0 : 1;
}

int loadArchiveFromCommand(const standin::Arguments& arguments) {
    return loadArchiveFrom("load-archive-from", arguments[0], arguments[1],
                           gameFolder() + "\\" + arguments[2]) ? 0 : 1;
}

int readEntry(const standin::Arguments& arguments) {
    std::uint32_t number = 0;
    std::uint32_t entryNumber = 0;
    if (!parseNumber(arguments[0], &number) || number >= HOST_ARCHIVE_OBJECT_COUNT) {
        std::fprintf(stderr, "read: archive number %s is not 0 to %d\n", arguments[0].c_str(),
                     HOST_ARCHIVE_OBJECT_COUNT - 1);
        return 1;
    }
    if (!parseNumber(arguments[1], &entryNumber)) {
        std::fprintf(stderr, "read: archive %u has no entry %s\n", number, arguments[1].c_str());
        return 1;
    }
    std::vector<std::uint8_t> buffer;
    std::string error;
    const standin::ReadOutcome outcome = standin::readArchiveEntry(number, entryNumber, &buffer, &error);
    if (outcome == standin::ReadOutcome::hostCodeFailed || outcome == standin::ReadOutcome::refused) {
        std::fprintf(stderr, "read: %s\n", error.c_str());
        return outcome == standin::ReadOutcome::hostCodeFailed ? 3 : 1;
    }

    std::FILE* out = std::fopen(arguments[2].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "read: cannot write %s\n", arguments[2].c_str());
        return 1;
    }
    const bool written = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "read: cannot write %s\n", arguments[2].c_str());
        return 1;
    }
    std::printf("read\t%u\t%u\t%u\n", number, entryNumber, static_cast<unsigned>(buffer.size()));
    if (outcome == standin::ReadOutcome::incomplete) {
        std::fprintf(stderr, "read: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int printToc(const standin::Arguments& arguments) {
    std::uint32_t number = 0;
    ArchiveObjectHeader* object = parseNumber(arguments[0], &number) ? filedObject(number) : nullptr;
    if (!object) {
        std::fprintf(stderr, "toc: archive %s is not loaded\n", arguments[0].c_str());
        return 1;
    }
    for (std::uint32_t i = 0; i < object->entryCount; ++i)
        std::printf("toc\t%u\t%u\t%u\t%u\n", number, i, object->entryOffsets[i], sizesOf(object)[i]);
    return 0;
}

const standin::CommandRegistration loadArchiveRegistration(
    {"load-archive", 2, loadArchiveCommand, "load-archive N NAME   file archive N (img\\ + last component of NAME)"});
const standin::CommandRegistration loadArchiveFromRegistration(
    {"load-archive-from", 3, loadArchiveFromCommand,
     "load-archive-from N NAME FILE  the same, the game's copy read from FILE (relative to the game folder)"});
const standin::CommandRegistration readRegistration(
    {"read", 3, readEntry, "read N E OUT          read entry E of archive N into the file OUT"});
const standin::CommandRegistration tocRegistration(
    {"toc", 1, printToc, "toc N                 print the game's table of contents of archive N"});

} // namespace

namespace standin {

bool passWithSiteRunner(host::Address start, host::Address continuation, const HostState& entry,
                        std::uint32_t resultSlot, HostState* exit, std::string* error) {
    SiteRunner runner;
    runner.setStack(HOST_STORE_RESULT_STACK_SLOT, resultSlot);
    if (!runner.run(start, continuation, entry)) {
        *error = formatText("host code from 0x%X to 0x%X did not complete: %s", start, continuation,
                            runner.error().c_str());
        return false;
    }
    *exit = runner.exit();
    return true;
}

bool loadArchive(std::uint32_t number, const std::string& nameText, const std::string& path,
                 std::uint32_t* entryCount, std::string* error) {
    if (number >= HOST_ARCHIVE_OBJECT_COUNT) {
        *error = formatText("archive number %u is not 0 to %d", number, HOST_ARCHIVE_OBJECT_COUNT - 1);
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = formatText("cannot open %s (error %lu)", path.c_str(), GetLastError());
        return false;
    }
    // Like the game, the reader trusts the table and does not check the magic.
    std::uint32_t header[2] = {};
    LARGE_INTEGER fileSize{};
    GetFileSizeEx(file, &fileSize);
    const bool headerRead = readArchiveBytes(file, 0, header, sizeof header);
    const std::uint64_t tableEnd = 8 + 8 * std::uint64_t{header[1]};
    std::vector<std::uint32_t> table;
    if (headerRead && tableEnd <= static_cast<std::uint64_t>(fileSize.QuadPart)) {
        table.resize(2 * std::size_t{header[1]});
        if (!table.empty() && !readArchiveBytes(file, 8, table.data(), 8 * header[1])) table.clear();
    }
    if (!headerRead || tableEnd > static_cast<std::uint64_t>(fileSize.QuadPart) ||
        table.size() != 2 * std::size_t{header[1]}) {
        *error = formatText("%s has no complete table of contents", path.c_str());
        CloseHandle(file);
        return false;
    }

    auto archive = std::make_unique<LoadedArchive>();
    archive->nameText = nameText;
    const std::uint32_t count = header[1];
    archive->offsets.resize(count);
    archive->objectMemory.assign(sizeof(ArchiveObjectHeader) / 4 + count, 0);
    ArchiveObjectHeader* object = archive->object();
    object->file = file;
    object->number = number;
    object->entryCount = count;
    object->entryOffsets = archive->offsets.data();
    for (std::uint32_t i = 0; i < count; ++i) {
        archive->offsets[i] = table[2 * i];
        archive->sizes()[i] = table[2 * i + 1];
    }
    LoadedArchive& loaded = *archive;
    loadedArchives().push_back(std::move(archive));
    if (!fileObject(number, loaded, passWithSiteRunner, error)) return false;
    *entryCount = count;
    return true;
}

bool refileArchive(std::uint32_t number, HostPass pass, std::string* error) {
    ArchiveObjectHeader* object = filedObject(number);
    for (const auto& archive : loadedArchives())
        if (object && archive->object() == object) return fileObject(number, *archive, pass, error);
    *error = formatText("archive %u is not loaded", number);
    return false;
}

std::uint32_t loadedEntryCount(std::uint32_t number) {
    ArchiveObjectHeader* object = filedObject(number);
    return object ? object->entryCount : 0;
}

ReadOutcome readArchiveEntry(std::uint32_t number, std::uint32_t entryNumber, std::vector<std::uint8_t>* bytes,
                             std::string* error, HostPass pass) {
    bytes->clear();
    ArchiveObjectHeader* object = filedObject(number);
    if (!object) {
        *error = formatText("archive %u is not loaded", number);
        return ReadOutcome::refused;
    }
    if (entryNumber >= object->entryCount) {
        *error = formatText("archive %u has no entry %u", number, entryNumber);
        return ReadOutcome::refused;
    }

    // Request size: add eax, 0x7FF on the entry's size; the buffer is whole sectors.
    EntryDescriptor descriptor{};
    descriptor.archive = number;
    descriptor.entry = entryNumber;
    HostState entry;
    HostState exit;
    entry.eax = sizesOf(object)[entryNumber];
    entry.ecx = addressOf(&descriptor);
    if (!pass(HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, entry, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;
    const std::uint32_t bufferSize = exit.eax & ~(kSectorSize - 1);

    // The two trace sites; the second loads the entry offsets of the object.
    entry = {};
    entry.ecx = number;
    entry.eax = entryNumber;
    if (!pass(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, entry, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;
    entry = {};
    entry.ebx = number;
    entry.edi = entryNumber;
    entry.esi = addressOf(object);
    if (!pass(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, entry, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;
    const auto* offsets = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(exit.eax));
    const std::uint32_t entryOffset = offsets[entryNumber];

    // Entry size, then its store into the result variable at [esp+0x24].
    entry = {};
    entry.esi = addressOf(object);
    entry.edi = entryNumber;
    if (!pass(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, entry, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;
    const std::uint32_t loadedSize = exit.ecx;
    std::uint32_t entrySize = 0;
    entry = {};
    entry.edx = loadedSize;
    if (!pass(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, entry, addressOf(&entrySize), &exit,
              error))
        return ReadOutcome::hostCodeFailed;
    if (entrySize > bufferSize) {
        *error = formatText("entry size %u exceeds the request of %u bytes", entrySize, bufferSize);
        return ReadOutcome::refused;
    }

    // The read's event.
    if (!pass(HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END, HostState{}, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;
    const HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(exit.eax));

    // Read limit: mov [edx+8], eax; mov [edi], eax.
    ReadRequest request{};
    ReaderState reader{};
    entry = {};
    entry.eax = kGameReadLimit;
    entry.edx = addressOf(&request);
    entry.edi = addressOf(&reader);
    if (!pass(HOST_READ_LIMIT_SITE, HOST_READ_LIMIT_CONTINUE, entry, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;
    const std::uint32_t chunk = request.limit != 0 ? request.limit : kGameReadLimit;

    // The read issues, one per chunk, each through the read object of the direct routine.
    bytes->assign(bufferSize, 0);
    std::uint32_t done = 0;
    while (done < entrySize) {
        request.file = object->file;
        request.buffer = bytes->data() + done;
        request.position = entryOffset + done;
        request.positionCopy = request.position;
        request.length = entrySize - done < chunk ? entrySize - done : chunk;
        request.event = event;
        request.transferred = 0;
        ReadObject readObject{};
        readObject.busy = 1;
        readObject.routine = HOST_DIRECT_READ_ROUTINE;
        readObject.request = &request;
        entry = {};
        entry.esi = addressOf(&readObject);
        entry.eax = addressOf(reinterpret_cast<const void*>(&standinDirectRead));
        if (!pass(HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, entry, 0, &exit, error))
            return ReadOutcome::hostCodeFailed;
        if (request.transferred == 0) break;
        done += request.transferred;
    }

    // Release: push eax; call ebx (CloseHandle of the event); mov [edi+0x27C], esi.
    entry = {};
    entry.eax = addressOf(event);
    entry.ebx = addressOf(reinterpret_cast<const void*>(&CloseHandle));
    entry.edi = addressOf(&reader);
    entry.esi = done;
    if (!pass(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, entry, 0, &exit, error))
        return ReadOutcome::hostCodeFailed;

    bytes->resize(done);
    if (done < entrySize) {
        *error = formatText("%u of %u bytes of entry %u arrived", done, entrySize, entryNumber);
        return ReadOutcome::incomplete;
    }
    return ReadOutcome::complete;
}

bool readArchiveFileEntry(std::uint32_t number, std::uint32_t entry, std::vector<std::uint8_t>* bytes) {
    ArchiveObjectHeader* object = filedObject(number);
    bytes->clear();
    if (!object || entry >= object->entryCount) return false;
    bytes->resize(sizesOf(object)[entry]);
    return bytes->empty() ||
           readArchiveBytes(object->file, object->entryOffsets[entry], bytes->data(),
                            static_cast<std::uint32_t>(bytes->size()));
}

} // namespace standin
