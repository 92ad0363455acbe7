// The launcher's entry stub: its bytes are the instructions it is meant to be (as nasm
// assembles them), and run from a block laid out as the launcher lays it out in the game, it
// loads the DLL, reports the outcome, waits to be let go, closes its handles and goes on into
// the entry with every general register, ESP and the flags as the entry point got them.
#include "entry_stub.h"

#include "site_runner.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using launcher::EntryStubBlock;
using standin::HostState;

std::uint32_t addressOf(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint32_t kernel32(const char* name) {
    return addressOf(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

TEST(EntryStub, IsTheInstructionsAsNasmAssemblesThem) {
    std::ifstream file(testpaths::buildDir() + "/entry_stub.bin", std::ios::binary);
    const std::vector<std::uint8_t> assembled((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
    ASSERT_FALSE(assembled.empty()) << "entry_stub.bin in " << testpaths::buildDir();
    const std::vector<std::uint8_t> stub(kelmoraEntryStub, kelmoraEntryStub + launcher::entryStubCodeLength());
    EXPECT_EQ(stub, assembled);
    EXPECT_LE(stub.size(), static_cast<std::size_t>(ENTRY_STUB_CODE_BYTES));
}

// A block as the launcher writes it into the game, here in this process, with an "entry"
// of its own: a page of int3 at which the site runner captures the registers.
class EntryStubRun : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    void TearDown() override { release(); }

    void prepare() {
        block_ = static_cast<EntryStubBlock*>(
            VirtualAlloc(nullptr, sizeof(EntryStubBlock), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        entry_ = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (!block_ || !entry_) throw std::runtime_error("no memory for the stub's block");
        std::memset(entry_, 0xCC, 4096);
        std::memset(block_->code, 0xCC, sizeof block_->code);
        std::memcpy(block_->code, kelmoraEntryStub, launcher::entryStubCodeLength());
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        go_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // set: the stub goes on at once
        launcher::EntryStubData& data = block_->data;
        data.loadLibraryW = kernel32("LoadLibraryW");
        data.getLastError = kernel32("GetLastError");
        data.setEvent = kernel32("SetEvent");
        data.waitForMultipleObjects = kernel32("WaitForMultipleObjects");
        data.closeHandle = kernel32("CloseHandle");
        // Not called in these runs: a fault at its address if it were.
        data.terminateProcess = addressOf(entry_ + 2048);
        data.doneEvent = addressOf(copyOf(done_));
        data.goEvent = addressOf(copyOf(go_));
        launcherEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // plays the launcher's process
        data.launcher = addressOf(copyOf(launcherEnded_));
        data.entry = addressOf(entry_);
        data.module = 0xDEADBEEF;
        data.error = 0xDEADBEEF;
    }
    void release() {
        CloseHandle(done_);
        CloseHandle(go_);
        CloseHandle(launcherEnded_);
        if (block_) VirtualFree(block_, 0, MEM_RELEASE);
        if (entry_) VirtualFree(entry_, 0, MEM_RELEASE);
        block_ = nullptr;
        entry_ = nullptr;
    }
    static HANDLE copyOf(HANDLE event) {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
        return copy;
    }
    static bool isOpen(std::uint32_t handle) {
        DWORD flags = 0;
        return GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)), &flags) != 0;
    }
    void setPath(const std::wstring& path) { std::wmemcpy(block_->data.path, path.c_str(), path.size() + 1); }

    EntryStubBlock* block_ = nullptr;
    std::uint8_t* entry_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE go_ = nullptr;
    HANDLE launcherEnded_ = nullptr;
};

TEST_F(EntryStubRun, LoadsTheDllAndGoesOnWithEveryRegisterAndFlagAsTheEntryGotThem) {
    struct Case {
        const char* name;
        HostState entry;
    };
    const std::uint32_t status = standin::kStatusFlags;
    const Case cases[] = {
        {"flags clear", {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0, 0x66666666, 0x77777777, 0x88888888, 0}},
        {"status flags set", {0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, status}},
        {"direction flag set", {1, 2, 3, 4, 0, 6, 7, 8, standin::kDirectionFlag | standin::kCarryFlag}},
        {"zero and sign", {0, 0, 0, 0, 0, 0, 0, 0, standin::kZeroFlag | standin::kSignFlag | standin::kParityFlag}},
    };
    const std::wstring dll = L"kernel32.dll";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release();
        prepare();
        setPath(dll);
        const std::uint32_t inStub[] = {block_->data.doneEvent, block_->data.goEvent, block_->data.launcher};
        standin::SiteRunner runner;
        ASSERT_TRUE(runner.run(addressOf(block_->code), addressOf(entry_), c.entry)) << runner.error();
        const HostState& exit = runner.exit();
        EXPECT_EQ(exit.esp, runner.entryStackPointer());
        HostState expected = c.entry;
        expected.esp = exit.esp;
        expected.eflags = c.entry.eflags & (status | standin::kDirectionFlag);
        HostState got = exit;
        got.eflags &= status | standin::kDirectionFlag;
        EXPECT_EQ(got, expected);
        EXPECT_EQ(block_->data.module, addressOf(GetModuleHandleW(dll.c_str())));
        EXPECT_EQ(WaitForSingleObject(done_, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "done was set";
        for (const std::uint32_t handle : inStub) EXPECT_FALSE(isOpen(handle)) << "the stub closed its handles";
    }
}

TEST_F(EntryStubRun, ADllThatDoesNotLoadGivesNoModuleAndItsError) {
    setPath(L"Z:\\no-such-folder\\kelmora.dll");
    standin::SiteRunner runner;
    ASSERT_TRUE(runner.run(addressOf(block_->code), addressOf(entry_), HostState{})) << runner.error();
    EXPECT_EQ(block_->data.module, 0u);
    EXPECT_TRUE(block_->data.error == ERROR_MOD_NOT_FOUND || block_->data.error == ERROR_PATH_NOT_FOUND)
        << block_->data.error;
    EXPECT_EQ(WaitForSingleObject(done_, 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

// The launcher's side: waits for done, lets some time pass, notes it, then sets go.
struct Letter {
    HANDLE done, go;
    volatile bool letGo = false;
};

DWORD WINAPI playTheLauncher(void* parameter) {
    auto* letter = static_cast<Letter*>(parameter);
    if (WaitForSingleObject(letter->done, 30000) != WAIT_OBJECT_0) return 1;
    Sleep(200);
    letter->letGo = true;
    SetEvent(letter->go);
    return 0;
}

TEST_F(EntryStubRun, WaitsUntilTheLauncherLetsItGo) {
    ResetEvent(go_);
    setPath(L"kernel32.dll");
    Letter letter{done_, go_};
    // Another thread plays the launcher: the stub must have signalled done and still wait.
    HANDLE thread = CreateThread(nullptr, 0, playTheLauncher, &letter, 0, nullptr);
    ASSERT_TRUE(thread);
    standin::SiteRunner runner;
    const bool reached = runner.run(addressOf(block_->code), addressOf(entry_), HostState{});
    const bool letGoFirst = letter.letGo;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_TRUE(reached) << runner.error();
    EXPECT_TRUE(letGoFirst) << "the stub went on before it was let go";
}

// Where the stub would end the game, it calls TerminateProcess(itself, 1): here a spot of
// int3 that the fault shows was reached, with the arguments on the stack.
TEST_F(EntryStubRun, EndsTheGameWhenTheLauncherEndsOrTheHandshakeFails) {
    struct Case {
        const char* name;
        bool launcherEnded;
        bool badDoneHandle;
    };
    const Case cases[] = {
        {"the launcher ended before it let the game go", true, false},
        {"the done event cannot be set", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release();
        prepare();
        ResetEvent(go_);
        if (c.launcherEnded) SetEvent(launcherEnded_);
        if (c.badDoneHandle) block_->data.doneEvent = 0x7FFC;
        setPath(L"kernel32.dll");
        standin::SiteRunner runner;
        EXPECT_FALSE(runner.run(addressOf(block_->code), addressOf(entry_), HostState{}));
        EXPECT_EQ(runner.fault().code, static_cast<std::uint32_t>(EXCEPTION_BREAKPOINT)) << runner.error();
        EXPECT_EQ(runner.fault().address, addressOf(entry_ + 2048));
        const std::uint32_t esp = runner.fault().state.esp;
        const auto* arguments = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(esp));
        EXPECT_EQ(arguments[1], 0xFFFFFFFFu) << "this process";
        EXPECT_EQ(arguments[2], static_cast<std::uint32_t>(ENTRY_STUB_ENDED_GAME_EXIT_CODE));
    }
}

} // namespace
