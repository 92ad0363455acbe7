/*
 * Formats an address as hexadecimal and a system error code with the text Windows has for it.
 */
#include "core/system_text.h"

#include <windows.h>

#include <cctype>
#include <cstdio>

std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
    return text;
}

std::string systemErrorText(unsigned long code) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // System texts usually end in a stop and a line break; both go here. Without a text, only
    // "error" and the number remain.
    while (!message.empty() && (std::isspace(static_cast<unsigned char>(message.back())) || message.back() == '.'))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ", " + message);
}
