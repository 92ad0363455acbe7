#include "messages.h"

#include "core/ansi_text.h"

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

void Messages::show(const std::wstring& text, unsigned icon) const {
    if (messageBoxes_) {
        MessageBoxW(nullptr, text.c_str(), L"kelmora-run", MB_OK | icon | MB_SETFOREGROUND);
        return;
    }
    const std::wstring line = L"kelmora-run: " + text + L"\n";
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    std::fflush(stderr);
    if (GetFileType(errors) == FILE_TYPE_CHAR &&
        WriteConsoleW(errors, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        return;
    const std::string bytes = ansiText(line.c_str());
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void Messages::error(const std::wstring& text) const { show(text, MB_ICONERROR); }
void Messages::warning(const std::wstring& text) const { show(text, MB_ICONWARNING); }
void Messages::information(const std::wstring& text) const { show(text, MB_ICONINFORMATION); }

} // namespace launcher
