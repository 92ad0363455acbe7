// The game's process as the launcher drives it: created suspended, the plug-in loaded on the
// game's own main thread by the entry stub (entry_stub.h), after Windows has set up the
// game's DLLs and before any of the game's code runs, then let go and waited for. A game that
// was started but never let go is ended when the object goes, so that no game is ever left
// behind half-started.
#ifndef KELMORA_LAUNCHER_GAME_PROCESS_H
#define KELMORA_LAUNCHER_GAME_PROCESS_H

#include <windows.h>

#include <cstdint>
#include <string>

namespace launcher {

// A process that the process processId started is still running (after processId ended: it
// started another program and left it running, as a front end leaves the game).
bool leftAProcessRunning(DWORD processId);

// The words for a process's status or exit code: "status 0xC0000135 (a DLL that ...)".
std::wstring exitStatusText(DWORD status);

class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts executable suspended, with folder as its current directory and the command
    // line "executable" arguments; it shares the launcher's standard handles. On failure
    // returns false with the reason in error.
    bool startSuspended(const std::wstring& executable, const std::wstring& arguments,
                        const std::wstring& folder, std::wstring& error);

    enum class Load {
        Loaded,        // kelmora is in the game; its code runs on
        Refused,       // Windows refused the DLL in the game (or the launcher could not plant
                       // its stub, or the start-up took too long); the game was ended
        GameEnded,     // the game ended while Windows started it, before the stub ran
        Bypassed,      // something rewrote the jump at the game's entry point while the plug-in
                       // loaded (the plug-in itself, or a DLL it loaded); the game was ended
        RanWithout,    // the game rewrote its entry point while Windows started it and ran past
                       // the stub without kelmora: it was ended, or ended by itself
    };
    // Loads the DLL at dllPath (a full path) into the suspended game on its main thread and
    // waits for its start-up. Otherwise than Loaded, error says why, and no game is left.
    Load loadPlugin(const std::wstring& dllPath, std::wstring& error);

    // After Loaded: waits for the game to end; returns its exit code.
    DWORD waitForExit();
    DWORD processId() const { return process_.dwProcessId; }
    // After Loaded: a debugger that holds the game had its breakpoint at the game's entry
    // point, where the launcher's jump stood.
    bool debuggerAtEntry() const { return debuggerAtEntry_; }

private:
    void end();
    // What waitForTheStub gives when the game changed its entry point itself.
    static constexpr DWORD kEntryChanged = 0xFFFF0000;
    // Waits for the stub's done, the game's end, the time limit (WAIT_TIMEOUT) or a change of
    // the game's entry point that the launcher did not make (kEntryChanged). A debugger's
    // breakpoint there is no such change, and while a debugger holds the game there is no
    // time limit: someone stands at a breakpoint.
    DWORD waitForTheStub(HANDLE done, std::uint32_t entry, const std::uint8_t* jump);
    bool heldByADebugger() const;

    PROCESS_INFORMATION process_{};
    bool released_ = false;
    bool debuggerAtEntry_ = false;
};

} // namespace launcher

#endif
