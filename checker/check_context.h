// What every part of the check shares: the report and the folders.
#ifndef KELMORA_CHECKER_CHECK_CONTEXT_H
#define KELMORA_CHECKER_CHECK_CONTEXT_H

#include "core/path_buffer.h"
#include "report.h"

#include <string>

struct CheckContext {
    Report& report;
    PathBuffer gameFolder;
    PathBuffer pluginFolder;
    std::string gameFolderNote = "";  // after the game folder's line: how its path was found
    bool setup = false;               // make a missing kelmora.xml and data files from the samples
    bool setupFailed = false;         // --setup could not make kelmora.xml
};

// A file or folder by name.
bool isFolder(const std::string& path);
bool isFile(const std::string& path);
bool isFolder(const std::wstring& path);
bool isFile(const std::wstring& path);
// A system error code and its text: "error 32, Sharing violation" (core/system_text.h).
std::string systemError(unsigned long code);

#endif
