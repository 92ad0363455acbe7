/*
 * Converts zero-terminated text in two calls, one to measure and one to fill; a failed measurement
 * ends in an empty string.
 */
#include "core/ansi_text.h"

#include <windows.h>

std::string ansiText(const wchar_t* wide) {
    // Lost characters become the default '?' rather than a look-alike where the code page
    // allows it (a UTF-8 code page takes no flags).
    for (const DWORD flags : {static_cast<DWORD>(WC_NO_BEST_FIT_CHARS), static_cast<DWORD>(0)}) {
        const int length = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, nullptr);
        if (length <= 0) continue;
        std::string text(static_cast<std::size_t>(length), '\0');
        if (WideCharToMultiByte(CP_ACP, flags, wide, -1, &text[0], length, nullptr, nullptr) != length) continue;
        // Passing -1 makes length count the terminating zero: "abc" measures 4 and is cut back to
        // 3.
        text.resize(static_cast<std::size_t>(length - 1));
        return text;
    }
    return std::string();
}

namespace {

std::wstring wideTextIn(UINT codePage, const char* text) {
    const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    // 1 is the terminating zero alone, so empty text and failure (0) both return here.
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

} // namespace

std::wstring wideText(const char* text) { return wideTextIn(CP_ACP, text); }

std::wstring wideTextFromUtf8(const char* text) { return wideTextIn(CP_UTF8, text); }

bool survivesAnsiCodePage(const wchar_t* wide, const std::string& ansi) {
    // An empty ansi may mean a failed conversion, so it is refused even when wide is empty too.
    return !ansi.empty() && wideText(ansi.c_str()) == wide;
}
