#include "core/debug_log.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>

namespace {

// The outputs: set through the functions below, by start-up before any module is set up
// (or by a capture), and only read afterwards.
std::int32_t consoleEnabled = 0;
std::int32_t logEnabled = 0;
std::FILE* logFile = nullptr;

std::atomic<const LogListener*> currentListener{nullptr};

void writeMessage(const LogSubject& subject, const char* format, va_list arguments) {
    std::FILE* const log = logEnabled ? logFile : nullptr;
    const LogListener* const listener = currentListener.load();
    if (!consoleEnabled && !log && !listener) return;

    // Formatted once, then written by one call per stream: the stream's own lock keeps the
    // message whole against other host threads writing at the same time.
    char local[1024];
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(local, sizeof local, format, arguments);
    if (length < 0) {
        va_end(again);
        return;
    }

    const char* message = local;
    std::size_t size = static_cast<std::size_t>(length);
    char* large = nullptr;
    if (size >= sizeof local) {
        large = static_cast<char*>(std::malloc(size + 1));
        if (large) {
            std::vsnprintf(large, size + 1, format, again);
            message = large;
        } else {
            size = sizeof local - 1;  // no memory: the message as far as it was formatted
        }
    }
    va_end(again);

    if (consoleEnabled) std::fwrite(message, 1, size, stdout);
    if (log) {
        std::fwrite(message, 1, size, log);
        std::fflush(log);
    }
    if (listener) (*listener)(LogMessage{message, size, subject});
    std::free(large);
}

} // namespace

void DebugLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeMessage(LogSubject{}, format, arguments);
    va_end(arguments);
}

void DebugLogAbout(const LogSubject& subject, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeMessage(subject, format, arguments);
    va_end(arguments);
}

void setConsoleOutput(bool on) { consoleEnabled = on ? 1 : 0; }

bool openDebugLog(const char* path) {
    logFile = std::fopen(path, "w");
    logEnabled = logFile ? 1 : 0;
    return logFile != nullptr;
}

unsigned long discardEarlierLog(const char* path) {
    // No plug-in folder: the path names nothing (and never a file of the current directory).
    if (!path[0]) return 0;
    // A folder of that name is no log.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    if (DeleteFileA(path)) return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    // A read-only file is not changed.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return error;
    // Held by a program that lets others write but not remove it (a viewer following it).
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return error;
    CloseHandle(file);
    return 0;
}

void closeDebugLog() {
    std::FILE* const file = logFile;
    logEnabled = 0;
    logFile = nullptr;
    if (file) std::fclose(file);
}

bool debugLogOn() { return consoleEnabled || (logEnabled && logFile) || currentListener.load(); }

LogListening::LogListening(LogListener listener)
    : listener_(std::move(listener)), replaced_(currentListener.exchange(&listener_)) {}

LogListening::~LogListening() { currentListener.store(replaced_); }

DebugLogOutputs::DebugLogOutputs(bool console, std::FILE* file)
    : savedConsole_(consoleEnabled), savedLog_(logEnabled), savedFile_(logFile) {
    consoleEnabled = console ? 1 : 0;
    logEnabled = file ? 1 : 0;
    logFile = file;
}

DebugLogOutputs::~DebugLogOutputs() {
    consoleEnabled = savedConsole_;
    logEnabled = savedLog_;
    logFile = savedFile_;
}

DebugLogCapture::DebugLogCapture()
    : silent_(false, nullptr), listening_([this](const LogMessage& message) {
          const std::lock_guard<std::mutex> lock(mutex_);
          messages_.push_back({std::string(message.text, message.size), message.subject.item,
                               message.subject.list ? message.subject.list : ""});
      }) {}

std::vector<CapturedMessage> DebugLogCapture::messages() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::string DebugLogCapture::text() const {
    std::string all;
    for (const CapturedMessage& message : messages()) all += message.text;
    return all;
}

std::vector<std::string> DebugLogCapture::lines() const {
    std::vector<std::string> result;
    const std::string all = text();
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
        start = end + 1;
    }
    return result;
}
