// The entry stub: a small routine that the launcher copies into the game's memory and plants
// by a jump at the game's entry point, so that the plug-in is loaded on the game's own main
// thread, after Windows has set up the game's DLLs and TLS and before any of the game's code
// runs. The stub keeps every general register and the flags as the entry point gets them:
//
//   push eax                       a slot for the entry's address (any value)
//   pushfd / pushad                the game's registers and flags
//   [module] = LoadLibraryW(path); [error] = GetLastError()
//   SetEvent(done)                 the launcher reads the outcome, puts the entry's bytes
//   WaitForMultipleObjects(go,     back and sets go, or ends the game
//                          launcher)
//   CloseHandle(done, go, launcher)
//   popad / popfd / ret            into the entry, ESP as it was
//
// If the handshake fails, or the launcher ended before it let the game go (the entry's
// bytes are then still the jump), the stub ends the game: TerminateProcess(itself, 1).
//
// The block that goes into the game is the stub's code followed by its data, at the offsets
// below from the block's start; the code finds the block by its own address.
#ifndef KELMORA_LAUNCHER_ENTRY_STUB_H
#define KELMORA_LAUNCHER_ENTRY_STUB_H

// Byte offsets of the data from the block's start. The code has the first page to itself
// (executable, not writable), the data the pages after it (writable, not executable).
#define ENTRY_STUB_CODE_BYTES 0x1000
#define ENTRY_STUB_LOAD_LIBRARY (ENTRY_STUB_CODE_BYTES + 0)      // LoadLibraryW
#define ENTRY_STUB_GET_LAST_ERROR (ENTRY_STUB_CODE_BYTES + 4)    // GetLastError
#define ENTRY_STUB_SET_EVENT (ENTRY_STUB_CODE_BYTES + 8)         // SetEvent
#define ENTRY_STUB_WAIT (ENTRY_STUB_CODE_BYTES + 12)             // WaitForMultipleObjects
#define ENTRY_STUB_CLOSE_HANDLE (ENTRY_STUB_CODE_BYTES + 16)     // CloseHandle
#define ENTRY_STUB_TERMINATE (ENTRY_STUB_CODE_BYTES + 20)        // TerminateProcess
#define ENTRY_STUB_DONE_EVENT (ENTRY_STUB_CODE_BYTES + 24)       // the game's handle: set when loaded
#define ENTRY_STUB_GO_EVENT (ENTRY_STUB_CODE_BYTES + 28)         // the game's handle: set to go on,
#define ENTRY_STUB_LAUNCHER (ENTRY_STUB_CODE_BYTES + 32)         //   and the launcher's process
#define ENTRY_STUB_ENTRY (ENTRY_STUB_CODE_BYTES + 36)            // the entry point's address
#define ENTRY_STUB_MODULE (ENTRY_STUB_CODE_BYTES + 40)           // out: LoadLibraryW's result
#define ENTRY_STUB_ERROR (ENTRY_STUB_CODE_BYTES + 44)            // out: GetLastError after it
#define ENTRY_STUB_PATH (ENTRY_STUB_CODE_BYTES + 48)             // the plug-in's path, wide, NUL-ended
// The exit code of a game that the stub ends.
#define ENTRY_STUB_ENDED_GAME_EXIT_CODE 1

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

extern "C" const std::uint8_t kelmoraEntryStub[];     // the code, as assembled
extern "C" const std::uint8_t kelmoraEntryStubEnd[];

namespace launcher {

// The path's room in the block, in wide characters (the wide API's longest path).
constexpr std::size_t kEntryStubPathCharacters = 32768;

// The data of the block, as the stub reads and writes it.
struct EntryStubData {
    std::uint32_t loadLibraryW;
    std::uint32_t getLastError;
    std::uint32_t setEvent;
    std::uint32_t waitForMultipleObjects;
    std::uint32_t closeHandle;
    std::uint32_t terminateProcess;
    std::uint32_t doneEvent;
    std::uint32_t goEvent;    // goEvent and launcher: the array the stub waits on
    std::uint32_t launcher;
    std::uint32_t entry;
    std::uint32_t module;
    std::uint32_t error;
    wchar_t path[kEntryStubPathCharacters];
};

// The whole block: the code's page (the code, then int3) and the data.
struct EntryStubBlock {
    std::uint8_t code[ENTRY_STUB_CODE_BYTES];
    EntryStubData data;
};

static_assert(offsetof(EntryStubBlock, data.loadLibraryW) == ENTRY_STUB_LOAD_LIBRARY, "stub layout");
static_assert(offsetof(EntryStubBlock, data.getLastError) == ENTRY_STUB_GET_LAST_ERROR, "stub layout");
static_assert(offsetof(EntryStubBlock, data.setEvent) == ENTRY_STUB_SET_EVENT, "stub layout");
static_assert(offsetof(EntryStubBlock, data.waitForMultipleObjects) == ENTRY_STUB_WAIT, "stub layout");
static_assert(offsetof(EntryStubBlock, data.closeHandle) == ENTRY_STUB_CLOSE_HANDLE, "stub layout");
static_assert(offsetof(EntryStubBlock, data.terminateProcess) == ENTRY_STUB_TERMINATE, "stub layout");
static_assert(offsetof(EntryStubBlock, data.doneEvent) == ENTRY_STUB_DONE_EVENT, "stub layout");
static_assert(offsetof(EntryStubBlock, data.goEvent) == ENTRY_STUB_GO_EVENT, "stub layout");
static_assert(offsetof(EntryStubBlock, data.launcher) == ENTRY_STUB_LAUNCHER, "stub layout");
static_assert(offsetof(EntryStubBlock, data.entry) == ENTRY_STUB_ENTRY, "stub layout");
static_assert(offsetof(EntryStubBlock, data.module) == ENTRY_STUB_MODULE, "stub layout");
static_assert(offsetof(EntryStubBlock, data.error) == ENTRY_STUB_ERROR, "stub layout");
static_assert(offsetof(EntryStubBlock, data.path) == ENTRY_STUB_PATH, "stub layout");

// The stub's code as assembled.
inline std::size_t entryStubCodeLength() {
    return static_cast<std::size_t>(kelmoraEntryStubEnd - kelmoraEntryStub);
}

// The jump planted at the entry point: E9 and the displacement to the stub.
constexpr std::size_t kEntryJumpLength = 5;

} // namespace launcher
#endif // __ASSEMBLER__
#endif
