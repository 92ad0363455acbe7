// Files named in wide characters, for tests whose folders the ANSI code page cannot name.
#ifndef KELMORA_TESTS_SUPPORT_WIDE_FILES_H
#define KELMORA_TESTS_SUPPORT_WIDE_FILES_H

#include <string>

namespace widefiles {

// The wide form of a UTF-8 text (a name written in a test's source as UTF-8 bytes).
std::wstring fromUtf8(const std::string& utf8);
// The file's bytes; empty when it cannot be opened.
std::string read(const std::wstring& path);
// Writes the file whole; false when it cannot.
bool write(const std::wstring& path, const std::string& bytes);

} // namespace widefiles

#endif
