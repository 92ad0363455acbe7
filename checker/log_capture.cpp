/*
 * Points the logger's globals at one temporary file between start() and stop(), then splits what
 * was written in between into lines.
 */
#include "log_capture.h"

#include "core/debug_log.h"

#include <windows.h>

LogCapture::LogCapture() {
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length > MAX_PATH || !GetTempFileNameA(folder, "kel", 0, name)) return;
    path_ = name;
    file_ = std::fopen(name, "w+b");
    // GetTempFileNameA has already created the file, so a failed open must remove it here.
    if (!file_) DeleteFileA(name);
}

LogCapture::~LogCapture() {
    // Detaches the logger only if it still writes here, before the handle is closed.
    if (logFile == file_) {
        logEnabled = 0;
        logFile = nullptr;
    }
    if (file_) {
        std::fclose(file_);
        DeleteFileA(path_.c_str());
    }
}

void LogCapture::start() {
    consoleEnabled = 0;
    if (!file_) return;
    // Earlier captures stay in the file, so this one is read back from the current end.
    std::fseek(file_, 0, SEEK_END);
    startPosition_ = std::ftell(file_);
    logFile = file_;
    logEnabled = 1;
}

std::vector<std::string> LogCapture::stop() {
    std::vector<std::string> lines;
    logEnabled = 0;
    logFile = nullptr;
    if (!file_) return lines;
    std::fflush(file_);
    std::fseek(file_, startPosition_, SEEK_SET);
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
