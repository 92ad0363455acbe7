/*
 * Answers whether a path is an existing folder or file by its Windows attributes; the narrow forms
 * widen the path first and call the wide ones.
 */
#include "check_context.h"

#include "core/ansi_text.h"
#include "core/system_text.h"

#include <windows.h>

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFolder(const std::string& path) { return isFolder(wideText(path.c_str())); }

bool isFile(const std::string& path) { return isFile(wideText(path.c_str())); }

std::string systemError(unsigned long code) { return systemErrorText(code); }
