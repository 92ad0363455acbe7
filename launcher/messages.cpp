#include "messages.h"

#include <windows.h>

#include <cstdio>

namespace launcher {
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A console that only this process uses and that has a window: Windows opened it because
// the launcher was started from outside any console, and nobody reads standard error.
bool consoleOpenedForUsAlone() {
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1 && GetConsoleWindow() != nullptr;
}

bool decideMessageBoxes() {
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (!usable(errors)) return true;
    const DWORD type = GetFileType(errors);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return false;  // read by a program
    if (type == FILE_TYPE_CHAR && consoleOpenedForUsAlone()) {
        // The window would only stand empty beside the game. Its handles go with it, so
        // that a console game gets a console of its own rather than handles to this one.
        FreeConsole();
        for (DWORD handle : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
            SetStdHandle(handle, nullptr);
        return true;
    }
    return false;
}

} // namespace

Messages::Messages() : messageBoxes_(decideMessageBoxes()) {}

void Messages::show(const std::string& text, unsigned icon) const {
    if (messageBoxes_) {
        MessageBoxA(nullptr, text.c_str(), "kelmora-run", MB_OK | icon | MB_SETFOREGROUND);
    } else {
        std::fprintf(stderr, "kelmora-run: %s\n", text.c_str());
        std::fflush(stderr);
    }
}

void Messages::error(const std::string& text) const { show(text, MB_ICONERROR); }
void Messages::warning(const std::string& text) const { show(text, MB_ICONWARNING); }
void Messages::information(const std::string& text) const { show(text, MB_ICONINFORMATION); }

} // namespace launcher
