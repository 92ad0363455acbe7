// The read hooks driven through the site runner in every order the read path allows, each
// step compared with a model of the read path. The model:
// - a request is noted by the request-size, trace-call or trace-jump site; any note of
//   another entry ends the request before it;
// - the request is decided once, at the first of its sizes or at its event: the file that
//   the archive's table names is opened then and its size taken then; a file that cannot be
//   opened, is empty or is larger than the game can be handed gives the archive's entry;
// - once decided (the game has been handed a size), the request is bound to its decision
//   until its event: a note of the same entry continues it, whatever was filed or changed
//   meanwhile; a filing or a change reaches only requests not yet decided;
// - every size of the request is the decision's; the event takes the decision's file and
//   ends the request, also when the table's file could not be served (a request that no
//   file replaces stays noted, and nothing more of it is served; a later note of its entry
//   starts a new request);
// - an entry size with no request noted is the game's own;
// - a read goes through the file its event took, from the file's start, or else to the
//   archive as the game built it; the release closes that file;
// - a decision's file that no event took is closed when the decision ends;
// - the file the game reads cannot be written meanwhile: another program's in-place write
//   (opened with the C runtime's sharing) fails while it is open, and is made later.
//
// Steps (one case is a line of them): R12 request size, T12 trace call, J12 trace jump (for
// entry 12 of archive 3), E entry size, S its store, V event, D12 read of entry 12 through
// the last event (D12#0 through event 0), C release of the last event not released (C#0),
// L the archive filed again, +11 crowd_11.bin written (800 bytes), ~12:1000 crowd_12.bin
// written again in place at 1,000 bytes (~12:0 empties it), <12:450 crowd_12.bin cut in
// place to 450 bytes, *12:1000 a file of 1,000 bytes copied over crowd_12.bin, =12:1000 a
// new crowd_12.bin of 1,000 bytes renamed over the old one (as editors save), -12
// crowd_12.bin removed, >12 renamed away, X no replacement file is open any more. A change
// that Windows refuses because the game holds the file is not made (its writer tries again
// later).
#include "afs/afs_handle_map.h"
#include "afs/afs_hooks.h"
#include "afs/afs_registry.h"
#include "afs/afs_request.h"

#include "afs_test_support.h"
#include "host_image.h"
#include "patch/host.h"
#include "site_runner.h"
#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using afstest::makeArchive;
using afstest::patternBytes;
using standin::HostState;
using standin::SiteRunner;

namespace {

constexpr std::uint32_t kArchive = 3;
constexpr std::uint32_t kEntries = 20;
constexpr std::uint32_t kEntrySize = 600;
constexpr std::uint32_t kHandLimit = 0x7FFFF800;

std::uint32_t addressOf(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The read request record as the host keeps it, and three fields of the test's own after it.
struct ReadRecord {
    std::uint32_t words[0x20 / 4] = {};
    std::uint32_t length = 0;
    std::uint8_t* buffer = nullptr;
    std::uint32_t got = 0;
    std::uint32_t& at(std::uint32_t offset) { return words[offset / 4]; }
};

// The routine behind EAX at the read issue site: reads the record's length at its position
// through its file, as the host's direct read does.
extern "C" std::uint32_t orderTestRead(ReadRecord* record) {
    OVERLAPPED at{};
    at.Offset = record->at(HOST_REQUEST_POSITION);
    DWORD got = 0;
    HANDLE file = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(record->at(HOST_REQUEST_FILE)));
    if (!ReadFile(file, record->buffer, record->length, &got, &at)) got = 0;
    record->got = got;
    return 1;
}

std::string entryBytes(std::uint32_t entry) { return patternBytes(kEntrySize, 100 + entry); }
std::string fileName(int entry) { return "patches/sample.afs/crowd_" + std::to_string(entry) + ".bin"; }

// What another program's change came to: made, or refused because the game holds the file
// (its writer tries again later), or failed otherwise (a fault of the test).
enum class Change { Made, Refused, Failed };

Change changeOutcome(bool made) {
    if (made) return Change::Made;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? Change::Refused : Change::Failed;
}

// Written in place as the C runtime's fopen "wb" does: truncated, then written, others may
// read and write meanwhile.
Change writeInPlace(const std::string& path, const std::string& bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return changeOutcome(false);
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    CloseHandle(file);
    return whole ? Change::Made : Change::Failed;
}

// Cut in place to size bytes, as a tool that truncates a file it has open does.
Change cutInPlace(const std::string& path, std::uint32_t size) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return changeOutcome(false);
    const bool cut = SetFilePointer(file, static_cast<LONG>(size), nullptr, FILE_BEGIN) == size && SetEndOfFile(file);
    CloseHandle(file);
    return cut ? Change::Made : Change::Failed;
}

// What a request is served from.
struct Source {
    bool file = false;
    std::string bytes;   // the file as it was when it was opened
    bool listed = false; // the archive's table named a file for the request
};

// The model of the read path, over the files as they are on disk.
class Model {
public:
    explicit Model(const GameFolder& game) : game_(game) { table_ = listedFiles(); }

    void note(int entry) {
        // Bound to its decision until the event, whatever was filed or changed meanwhile.
        if (decision_ && !served_ && noted_ == entry) return;
        endDecision();
        noted_ = entry;
        served_ = false;
    }
    std::uint32_t requestSize(int entry, std::uint32_t hostSize) {
        note(entry);
        return decide(hostSize);
    }
    std::uint32_t entrySize(std::uint32_t hostSize) {
        if (noted_ < 0 || served_) return hostSize;
        entrySize_ = decide(hostSize);
        return entrySize_;
    }
    std::uint32_t storedSize() const { return entrySize_; }
    // The event: gives what it reads from.
    Source event() {
        if (noted_ < 0 || served_) return Source{};
        decide(kEntrySize);
        Source source = decision_ ? *decision_ : Source{};
        if (source.listed) {
            noted_ = -1;
            decision_.reset();
        } else {
            served_ = true;
        }
        return source;
    }
    void refile() { table_ = listedFiles(); }
    void endDecision() { decision_.reset(); }

private:
    std::uint32_t decide(std::uint32_t hostSize) {
        if (!decision_) {
            decision_ = Source{};
            if (table_.count(noted_)) {
                decision_->listed = true;
                if (game_.exists(fileName(noted_))) {
                    const std::string bytes = game_.readFile(fileName(noted_));
                    if (!bytes.empty() && bytes.size() <= kHandLimit) decision_ = Source{true, bytes, true};
                }
            }
        }
        return decision_->file ? static_cast<std::uint32_t>(decision_->bytes.size()) : hostSize;
    }
    std::map<int, bool> listedFiles() const {
        std::map<int, bool> files;
        for (int entry = 0; entry < static_cast<int>(kEntries); ++entry)
            if (game_.exists(fileName(entry))) files[entry] = true;
        return files;
    }

    const GameFolder& game_;
    std::map<int, bool> table_; // the entries the last filing found a file for
    int noted_ = -1;
    bool served_ = false;
    std::optional<Source> decision_;
    std::uint32_t entrySize_ = 0xFFFFFFFFu;
};

class RequestOrder : public ::testing::Test {
protected:
    RequestOrder() : game_("order") {
        std::vector<std::string> entries;
        for (std::uint32_t i = 0; i < kEntries; ++i) entries.push_back(entryBytes(i));
        archiveBytes_ = makeArchive(entries);
        game_.writeFile("img/sample.afs", archiveBytes_);
        folders_ = {game_.pathOf("patches")};
        archiveObject_.assign(HOST_ENTRY_SIZE_TABLE / 4 + kEntries, 0);
        for (std::uint32_t i = 0; i < kEntries; ++i) archiveObject_[HOST_ENTRY_SIZE_TABLE / 4 + i] = kEntrySize;
        archiveObject_[HOST_TRACE_JUMP_ENTRY_FIELD / 4] = 0xCAFEBABE;
        owner_.assign(0x280 / 4, 0);
    }
    void TearDown() override {
        resetAfsCurrentRequest();
        standin::resetHostImage();
    }

    void resetDisk() {
        game_.removeFile(fileName(11));
        game_.removeFile("patches/sample.afs/away_12.txt");
        game_.writeFile(fileName(12), patternBytes(900, 12));
        game_.writeFile(fileName(13), patternBytes(700, 13));
    }

    std::uint32_t entryOffset(int entry) const {
        const std::size_t at = 8 + 8 * static_cast<std::size_t>(entry);
        std::uint32_t offset = 0;
        for (int i = 0; i < 4; ++i) offset |= static_cast<std::uint32_t>(static_cast<unsigned char>(archiveBytes_[at + i])) << (8 * i);
        return offset;
    }

    bool run(host::Address start, host::Address continuation, const HostState& entry, HostState* exit,
             SiteRunner* runner = nullptr) {
        SiteRunner local;
        SiteRunner& use = runner ? *runner : local;
        if (!use.run(start, continuation, entry)) return false;
        *exit = use.exit();
        return true;
    }

    bool replacementOpen(std::string* which) const {
        for (const std::string& name : {fileName(11), fileName(12), fileName(13)}) {
            if (!game_.exists(name)) continue;
            HANDLE file = CreateFileA(game_.pathOf(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                *which = name;
                return true;
            }
            CloseHandle(file);
        }
        return false;
    }

    // Runs one case; gives the first difference from the model, or "".
    std::string runCase(const std::string& steps) {
        resetDisk();
        resetAfsCurrentRequest();
        standin::resetHostImage();
        if (!afsRegistry.registerArchiveAt(kArchive, "sample.afs", game_.pathOf("img/sample.afs").c_str(), folders_))
            return "the archive was not filed";
        installAfsHooks(&folders_);
        Model model(game_);

        struct Event {
            HANDLE handle;
            Source source;
            bool released = false;
        };
        std::vector<Event> events;
        std::uint32_t requested = 0xFFFFFFFFu; // the game's view of the request's size
        std::uint32_t entrySize = 0xFFFFFFFFu;
        std::uint32_t stored = 0xFFFFFFFFu;
        std::string failure;
        std::istringstream in(steps);
        std::string step;
        int index = 0;
        auto differ = [&](const std::string& what) {
            if (failure.empty()) failure = "step " + std::to_string(index) + " (" + step + "): " + what;
        };
        auto sizeText = [](std::uint32_t got, std::uint32_t expected) {
            return "gave " + std::to_string(got) + ", the model " + std::to_string(expected);
        };
        while (failure.empty() && in >> step) {
            ++index;
            const char kind = step[0];
            const std::size_t hash = step.find('#');
            const int number = step.size() > 1 && std::isdigit(static_cast<unsigned char>(step[1]))
                                   ? std::atoi(step.c_str() + 1) : -1;
            HostState state;
            HostState exit;
            if (kind == 'R') {
                std::uint32_t descriptor[0x14 / 4] = {};
                descriptor[HOST_DESCRIPTOR_ARCHIVE / 4] = kArchive;
                descriptor[HOST_DESCRIPTOR_ENTRY / 4] = static_cast<std::uint32_t>(number);
                state.ecx = addressOf(descriptor);
                state.eax = kEntrySize;
                if (!run(HOST_REQUEST_SIZE_SITE, HOST_REQUEST_SIZE_CONTINUE, state, &exit)) return "R did not run";
                const std::uint32_t expected = model.requestSize(number, kEntrySize);
                requested = exit.eax - 0x7FF;
                if (requested != expected) differ("request size " + sizeText(requested, expected));
            } else if (kind == 'T') {
                state.ecx = kArchive;
                state.eax = static_cast<std::uint32_t>(number);
                if (!run(HOST_TRACE_CALL_SITE, HOST_TRACE_CALL_END, state, &exit)) return "T did not run";
                model.note(number);
            } else if (kind == 'J') {
                state.ebx = kArchive;
                state.edi = static_cast<std::uint32_t>(number);
                state.esi = addressOf(archiveObject_.data());
                if (!run(HOST_TRACE_JUMP_SITE, HOST_TRACE_JUMP_CONTINUE, state, &exit)) return "J did not run";
                model.note(number);
            } else if (kind == 'E') {
                state.esi = addressOf(archiveObject_.data());
                state.edi = 0;
                if (!run(HOST_ENTRY_SIZE_SITE, HOST_ENTRY_SIZE_CONTINUE, state, &exit)) return "E did not run";
                const std::uint32_t expected = model.entrySize(kEntrySize);
                entrySize = exit.ecx;
                if (entrySize != expected) differ("entry size " + sizeText(entrySize, expected));
            } else if (kind == 'S') {
                SiteRunner runner;
                std::uint32_t result = 0;
                runner.setStack(HOST_STORE_RESULT_STACK_SLOT, addressOf(&result));
                state.edx = 0x12345678;
                if (!run(HOST_STORE_ENTRY_SIZE_SITE, HOST_STORE_ENTRY_SIZE_CONTINUE, state, &exit, &runner))
                    return "S did not run";
                stored = result;
                if (stored != entrySize && entrySize != 0xFFFFFFFFu)
                    differ("stored " + sizeText(stored, entrySize));
            } else if (kind == 'V') {
                if (!run(HOST_OPEN_EVENT_SITE, HOST_OPEN_EVENT_END, HostState{}, &exit)) return "V did not run";
                events.push_back({reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(exit.eax)), model.event()});
                const bool recorded = afsHandleMap.lookup(events.back().handle) != nullptr;
                if (recorded != events.back().source.file)
                    differ(std::string("the event ") + (recorded ? "took a file" : "took no file") + ", the model " +
                           (events.back().source.file ? "a file" : "none"));
            } else if (kind == 'D') {
                const std::size_t at = hash != std::string::npos ? std::atoi(step.c_str() + hash + 1) : events.size() - 1;
                if (at >= events.size()) return "D before its event";
                // The game reads the size it stored, or else the one it was handed first.
                const std::uint32_t length =
                    stored != 0xFFFFFFFFu ? stored : requested != 0xFFFFFFFFu ? requested : kEntrySize;
                std::vector<std::uint8_t> buffer(length);
                ReadRecord record;
                record.at(HOST_REQUEST_FILE) = 0;
                HANDLE archive = CreateFileA(game_.pathOf("img/sample.afs").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
                record.at(HOST_REQUEST_FILE) = addressOf(archive);
                record.at(HOST_REQUEST_POSITION) = entryOffset(number);
                record.at(HOST_REQUEST_POSITION_COPY) = entryOffset(number);
                record.at(HOST_REQUEST_EVENT) = addressOf(events[at].handle);
                record.length = length;
                record.buffer = buffer.data();
                std::uint32_t object[0x40 / 4] = {};
                object[HOST_READ_OBJECT_CLEARED / 4] = 1;
                object[HOST_READ_OBJECT_ROUTINE / 4] = HOST_DIRECT_READ_ROUTINE;
                object[HOST_READ_OBJECT_REQUEST / 4] = addressOf(&record);
                state.esi = addressOf(object);
                state.eax = addressOf(reinterpret_cast<const void*>(&orderTestRead));
                const bool ran = run(HOST_READ_ISSUE_SITE, HOST_READ_ISSUE_END, state, &exit);
                CloseHandle(archive);
                if (!ran) return "D did not run";
                const std::string got(reinterpret_cast<const char*>(buffer.data()), record.got);
                const Source& source = events[at].source;
                const std::string expected = source.file ? source.bytes.substr(0, length)
                                                         : archiveBytes_.substr(entryOffset(number), length);
                if (got != expected)
                    differ("read " + std::to_string(got.size()) + " bytes that are not the model's " +
                           std::to_string(expected.size()) + (source.file ? " of the file" : " of the archive"));
                // The game's buffer is the size it was handed first: every later size and the
                // bytes read must be that size.
                if (handedSizesChecked_ && (requested != stored || got.size() != stored))
                    differ("handed a request of " + std::to_string(requested) + " bytes and an entry size of " +
                           std::to_string(stored) + ", read " + std::to_string(got.size()));
            } else if (kind == 'C') {
                std::size_t at = events.size();
                if (hash != std::string::npos) {
                    at = std::atoi(step.c_str() + hash + 1);
                } else {
                    while (at > 0 && events[at - 1].released) --at;
                    if (at > 0) --at;
                }
                if (at >= events.size() || events[at].released) return "C without an event";
                state.eax = addressOf(events[at].handle);
                state.ebx = addressOf(reinterpret_cast<const void*>(&CloseHandle));
                state.edi = addressOf(owner_.data());
                if (!run(HOST_CLOSE_EVENT_SITE, HOST_CLOSE_EVENT_END, state, &exit)) return "C did not run";
                events[at].released = true;
                if (afsHandleMap.lookup(events[at].handle)) differ("the file stayed recorded after the release");
            } else if (kind == 'L') {
                if (!afsRegistry.registerArchiveAt(kArchive, "sample.afs", game_.pathOf("img/sample.afs").c_str(),
                                                   folders_))
                    return "L: the archive was not filed";
                model.refile();
            } else if (kind == '+') {
                game_.writeFile(fileName(number), patternBytes(800, number + 50));
            } else if (kind == '~' || kind == '<' || kind == '*' || kind == '=') {
                const std::size_t colon = step.find(':');
                const auto size = static_cast<std::uint32_t>(std::atoi(step.c_str() + colon + 1));
                const std::string target = game_.pathOf(fileName(number));
                Change change = Change::Made;
                if (kind == '~') {
                    change = writeInPlace(target, patternBytes(size, number + 60));
                } else if (kind == '<') {
                    change = cutInPlace(target, size);
                } else {
                    game_.writeFile("patches/new.tmp", patternBytes(size, number + (kind == '*' ? 80 : 70)));
                    const std::string staged = game_.pathOf("patches/new.tmp");
                    change = changeOutcome(kind == '*' ? CopyFileA(staged.c_str(), target.c_str(), FALSE) != 0
                                                       : MoveFileExA(staged.c_str(), target.c_str(),
                                                                     MOVEFILE_REPLACE_EXISTING) != 0);
                    game_.removeFile("patches/new.tmp");
                }
                if (change == Change::Failed) return step + " failed: error " + std::to_string(GetLastError());
            } else if (kind == '-') {
                game_.removeFile(fileName(number));
            } else if (kind == '>') {
                MoveFileA(game_.pathOf(fileName(number)).c_str(), game_.pathOf("patches/sample.afs/away_12.txt").c_str());
            } else if (kind == 'X') {
                std::string which;
                if (replacementOpen(&which)) differ(which + " is still open");
            } else {
                return "unknown step " + step;
            }
        }
        // Whatever the case left: its events are released, so that the next case starts clean.
        for (Event& event : events) {
            if (!event.released) {
                if (HANDLE file = afsHandleMap.take(event.handle)) CloseHandle(file);
            }
            CloseHandle(event.handle);
        }
        return failure;
    }

    bool handedSizesChecked_ = false; // every read must be the size handed at the request
    GameFolder game_;
    PatchFolderList folders_;
    std::string archiveBytes_;
    std::vector<std::uint32_t> archiveObject_;
    std::vector<std::uint32_t> owner_;
};

// The orders a review found wrong, and the orders around them: each the model's answer.
const char* const kCases[] = {
    // An entry size with no request noted is the game's own.
    "R12 E S V D12 C E S",
    "T12 E S V D12 C E S",
    "R12 V E S",
    // A file written after a request was decided, then the archive filed again.
    "R11 V C +11 L J11 E S V D11 C",
    "R12 T11 V C >12 L J12 E S V D12 C",
    "R12 T11 V C ~12:1000 L J12 E S V D12 C",
    // The stand-in's own order, plain and replaced.
    "R12 T12 J12 E S V D12 C X",
    "R11 T11 J11 E S V D11 C X",
    "R13 T13 J13 E S V D13 C X",
    // An event with no size hook before it.
    "T12 V D12 C X",
    "J13 V D13 C X",
    "V D12 C",
    // Two requests noted before one event: the event serves the second.
    "R12 R13 V D13 C X",
    "R13 T12 E S V D12 C X",
    "T12 R11 E S V D11 C X",
    // Noted by a trace hook only.
    "T12 E S V D12 C",
    "J12 E S V D12 C",
    // Repeated size hooks.
    "R12 R12 E E S S V D12 C X",
    "R12 E S E S V D12 C",
    "T12 E E S V D12 C",
    // A second event for one request.
    "R12 E S V V D12#0 D12#1 C#0 C#1 X",
    "R11 E S V V D11#0 D11#1 C#0 C#1",
    // Two reads in flight.
    "R12 E S V R13 E S V D12#0 D13#1 C#0 C#1 X",
    "R12 E S V R11 E S V D11#1 D12#0 C#1 C#0 X",
    // The archive filed again between two requests, and within one.
    "R12 E S V D12 C L R12 E S V D12 C X",
    "R12 E S V D12 C ~12:1000 L R12 E S V D12 C X",
    "R12 L E S V D12 C X",
    "R12 E S =12:1000 L J12 E S V D12 C X",
    "R12 E S =12:1000 T12 E S V D12 C X",
    "R12 E S =12:1000 V D12 C X",
    "R11 +11 L E S V D11 C",
    "R11 +11 L T11 E S V D11 C",
    "T12 L E S V D12 C",
    // An unused decision's file is closed when the decision ends.
    "R12 E S T11 X",
    "R12 E S R11 X",
    "R12 E S >12 L V D12 C X",
    "R12 J13 X V D13 C X",
    // The file as it is at the request.
    "~12:1000 R12 E S V D12 C X",
    "~12:0 R12 E S V D12 C X",
    "-12 R12 E S V D12 C X",
    "R12 E S -12 V D12 C X",
};

TEST_F(RequestOrder, EveryOrderMatchesTheModel) {
    for (const char* steps : kCases) EXPECT_EQ(runCase(steps), "") << steps;
}

// Every order of one request's notes (any non-empty ordered choice of R, T and J), with or
// without its sizes before the event and a size pass after it, for a plain and two replaced
// entries.
TEST_F(RequestOrder, EveryOrderOfOneRequestsNotesMatchesTheModel) {
    std::vector<std::vector<std::string>> noteOrders;
    const std::string notes[] = {"R", "T", "J"};
    for (int mask = 1; mask < 8; ++mask) {
        std::vector<std::string> chosen;
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i)) chosen.push_back(notes[i]);
        std::sort(chosen.begin(), chosen.end());
        do noteOrders.push_back(chosen);
        while (std::next_permutation(chosen.begin(), chosen.end()));
    }
    for (const char* entry : {"11", "12", "13"}) {
        for (const auto& order : noteOrders) {
            for (int sizesBefore = 0; sizesBefore < 2; ++sizesBefore) {
                for (int sizesAfter = 0; sizesAfter < 2; ++sizesAfter) {
                    std::string steps;
                    for (const std::string& note : order) steps += note + entry + " ";
                    if (sizesBefore) steps += "E S ";
                    steps += std::string("V D") + entry + " C ";
                    if (sizesAfter) steps += "E S ";
                    steps += "X";
                    EXPECT_EQ(runCase(steps), "") << steps;
                }
            }
        }
    }
}

// A filing or another program's change after each of the eight sites of one request, in
// the host's order: the request keeps the decision it was handed (the game's buffer is its
// size), and the next request, after a filing, sees the folder as it is.
TEST_F(RequestOrder, AFilingOrAChangeAfterAnySiteLeavesTheRequestItsHandedSize) {
    struct ChangeCase {
        const char* change;
        int entry; // the entry requested
    };
    const ChangeCase changes[] = {
        {"L", 12},           {"-12", 12},        {">12", 12},        {"=12:1000", 12},
        {"~12:1000", 12},    {"~12:300", 12},    {"<12:450", 12},    {"*12:1000", 12},
        {"+11", 11},         {"-12 L", 12},      {"~12:1000 L", 12},
    };
    handedSizesChecked_ = true;
    for (const ChangeCase& c : changes) {
        const std::string e = std::to_string(c.entry);
        const std::vector<std::string> sites = {"R" + e, "T" + e, "J" + e, "E", "S", "V", "D" + e, "C"};
        for (std::size_t after = 1; after <= sites.size(); ++after) {
            std::string steps;
            for (std::size_t i = 0; i < sites.size(); ++i) {
                steps += sites[i] + " ";
                if (i + 1 == after) steps += std::string(c.change) + " ";
            }
            steps += "X L R" + e + " T" + e + " J" + e + " E S V D" + e + " C X";
            EXPECT_EQ(runCase(steps), "") << steps;
        }
    }
}

} // namespace
