// Texts between the wide-character names the file system keeps and the ANSI code page the
// game and the plug-in name files in. A name survives the code page only when its ANSI
// form names the same thing again: a character the code page lacks becomes '?' (or, on some
// systems, a look-alike), and such a form names another file or none.
#ifndef KELMORA_CORE_ANSI_TEXT_H
#define KELMORA_CORE_ANSI_TEXT_H
#include <string>

// The ANSI form of a wide text; empty when it cannot be converted at all.
std::string ansiText(const wchar_t* wide);
// The wide form of an ANSI text.
std::wstring wideText(const char* text);
// The wide form of a UTF-8 text; a byte that is no UTF-8 becomes U+FFFD, which names nothing.
std::wstring wideTextFromUtf8(const char* text);
// True when ansiText(wide) converts back to wide unchanged.
bool survivesAnsiCodePage(const wchar_t* wide, const std::string& ansi);

#endif
