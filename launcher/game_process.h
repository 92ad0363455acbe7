// The game's process as the launcher drives it: created suspended, the plug-in loaded into
// it by a thread of its own that calls LoadLibraryA, then resumed and waited for. A game
// that was started but never resumed is ended when the object goes, so that no game is ever
// left behind half-started.
#ifndef KELMORA_LAUNCHER_GAME_PROCESS_H
#define KELMORA_LAUNCHER_GAME_PROCESS_H

#include <windows.h>

#include <string>

namespace launcher {

class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts executable suspended, with folder as its current directory and the command
    // line "executable" arguments; it shares the launcher's standard handles. On failure
    // returns false with the reason in error.
    bool startSuspended(const std::string& executable, const std::string& arguments,
                        const std::string& folder, std::string& error);
    // Loads the DLL at dllPath (a full path) into the suspended game and waits for its
    // start-up. On failure the game is ended and error says why.
    bool loadLibrary(const std::string& dllPath, std::string& error);
    // Lets the game run and waits for it to end; returns its exit code.
    DWORD resumeAndWait();

private:
    void end();

    PROCESS_INFORMATION process_{};
    bool resumed_ = false;
};

} // namespace launcher

#endif
