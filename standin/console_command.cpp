// console-text FILE: writes what this process's console shows, for the tests of the
// plug-in's Console option (run the stand-in in a console of its own).
#include "command.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// First line "columns N" (the row width), then every row up to the cursor with its
// trailing blanks cut. A message longer than a row continues on the next row.
int writeConsoleText(const standin::Arguments& arguments) {
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &screen)) {
        std::fprintf(stderr, "standin: console-text: no console (error %lu)\n", GetLastError());
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        return 3;
    }
    std::string text = "columns " + std::to_string(screen.dwSize.X) + "\n";
    for (SHORT row = 0; row <= screen.dwCursorPosition.Y; ++row) {
        std::string line(static_cast<std::size_t>(screen.dwSize.X), ' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterA(console, &line[0], screen.dwSize.X, COORD{0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(' ') + 1);
        if (row < screen.dwCursorPosition.Y || !line.empty()) text += line + "\n";
    }
    CloseHandle(console);

    std::FILE* file = std::fopen(arguments[0].c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "standin: console-text: cannot write %s\n", arguments[0].c_str());
        return 3;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return 0;
}

const standin::CommandRegistration consoleText{
    {"console-text", 1, writeConsoleText, "console-text FILE   what the console shows, into FILE"}};

} // namespace
