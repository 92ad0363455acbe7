#include "core/debug_log.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

static_assert(logFileSharing == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), "log sharing");

// The outputs: set through the functions below, by start-up before any module is set up
// (or by a capture), and only read afterwards. The log is a stream given to DebugLogOutputs,
// or else start-up's log.txt by its path.
std::int32_t consoleEnabled = 0;
std::int32_t logEnabled = 0;
std::FILE* logFile = nullptr;
char logPath[MAX_PATH] = {};

// log.txt is opened for each message and closed again, so that between messages no handle
// holds it for writing: another program may then open it to read, also one that lets
// nobody write meanwhile (cmd's type, many viewers). The lock keeps each message whole and
// the messages in their order. A message that finds the file held so is kept, and written
// before the next one; past pendingLimit bytes the rest are only counted.
SRWLOCK logLock = SRWLOCK_INIT;
std::string* pendingText = nullptr;  // made at the first message kept; never freed
unsigned long lostMessages = 0;
constexpr std::size_t pendingLimit = 1 << 20;

// As a text stream writes it: each line end as CR LF.
void appendAsText(std::string& text, const char* message, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (message[i] == '\n') text += '\r';
        text += message[i];
    }
}

bool writeWhole(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return text.empty() ||
           (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size());
}

// Under logLock. An empty message writes only what is kept.
void appendToLogFile(const char* message, std::size_t size) {
    std::string text;
    try {
        appendAsText(text, message, size);
    } catch (...) {
        return;  // no memory for the message: it is lost, the game goes on
    }
    const HANDLE file = CreateFileA(logPath, FILE_APPEND_DATA, logFileSharing, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const bool caughtUp = pendingText && writeWhole(file, *pendingText);
        if (caughtUp) pendingText->clear();
        if (caughtUp && lostMessages) {
            char note[160];
            std::snprintf(note, sizeof note,
                          "kelmora: %lu messages are missing here: another program held log.txt so that it could "
                          "not be written\r\n",
                          lostMessages);
            if (writeWhole(file, note)) lostMessages = 0;
        }
        const bool done = (!pendingText || pendingText->empty()) && writeWhole(file, text);
        CloseHandle(file);
        if (done) return;
    }
    try {
        if (!pendingText) pendingText = new std::string;
        if (pendingText->size() + text.size() > pendingLimit) {
            if (size) ++lostMessages;
            return;
        }
        *pendingText += text;
    } catch (...) {
        if (size) ++lostMessages;
    }
}

std::atomic<const LogListener*> currentListener{nullptr};

bool pathLogOn() { return logEnabled && !logFile && logPath[0]; }

void writeMessage(const LogSubject& subject, const char* format, va_list arguments) {
    std::FILE* const log = logEnabled ? logFile : nullptr;
    const bool toPath = pathLogOn();
    const LogListener* const listener = currentListener.load();
    if (!consoleEnabled && !log && !toPath && !listener) return;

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
    if (toPath) {
        AcquireSRWLockExclusive(&logLock);
        appendToLogFile(message, size);
        ReleaseSRWLockExclusive(&logLock);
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
    logFile = nullptr;
    logPath[0] = '\0';
    logEnabled = 0;
    if (std::strlen(path) >= sizeof logPath) return false;
    // Created, or emptied, as a text stream opened with "w" does.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, logFileSharing, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    std::strcpy(logPath, path);
    logEnabled = 1;
    return true;
}

unsigned long logCreationForecast(const char* path) {
    // As openDebugLog opens it, but an existing file is left as it is, and a missing one is
    // removed again when closed.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, logFileSharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
        file = CreateFileA(path, GENERIC_WRITE, logFileSharing, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return 0;
}

namespace {

// Opens the file with the access and disposition given and closes it again: whether that
// step works, the thread's last error telling why not.
bool opens(const char* path, DWORD access, DWORD disposition) {
    const HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

} // namespace

EarlierLogFate earlierLogFate(const char* path, bool act) {
    EarlierLogFate fate;
    // No plug-in folder: the path names nothing (and never a file of the current directory).
    if (!path[0]) return fate;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return fate;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return fate;  // a folder of that name is no log
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
        // A read-only file is neither removed nor emptied.
        fate.fate = EarlierLog::Stays;
        fate.error = ERROR_ACCESS_DENIED;
        return fate;
    }
    // Removed; asked, opened for removal.
    if (act ? DeleteFileA(path) != 0 : opens(path, DELETE, OPEN_EXISTING)) {
        fate.fate = EarlierLog::Removed;
        return fate;
    }
    const DWORD removeError = GetLastError();
    if (removeError == ERROR_FILE_NOT_FOUND || removeError == ERROR_PATH_NOT_FOUND) return fate;
    // Held by a program that lets others write but not remove it (a viewer following it):
    // emptied; asked, opened for writing.
    if (opens(path, GENERIC_WRITE, act ? TRUNCATE_EXISTING : OPEN_EXISTING)) {
        fate.fate = EarlierLog::Emptied;
        return fate;
    }
    fate.fate = EarlierLog::Stays;
    fate.error = removeError;
    return fate;
}

void closeDebugLog() {
    // What is kept gets one last try; not waited for, as at the process's end a thread ended
    // in the middle of a message may hold the lock for good.
    if (pathLogOn() && TryAcquireSRWLockExclusive(&logLock)) {
        if ((pendingText && !pendingText->empty()) || lostMessages) appendToLogFile("", 0);
        ReleaseSRWLockExclusive(&logLock);
    }
    std::FILE* const file = logFile;
    logEnabled = 0;
    logFile = nullptr;
    logPath[0] = '\0';
    if (file) std::fclose(file);
}

bool debugLogOn() { return consoleEnabled || (logEnabled && logFile) || pathLogOn() || currentListener.load(); }

LogListening::LogListening(LogListener listener)
    : listener_(std::move(listener)), replaced_(currentListener.exchange(&listener_)) {}

LogListening::~LogListening() { currentListener.store(replaced_); }

DebugLogOutputs::DebugLogOutputs(bool console, std::FILE* file)
    : savedConsole_(consoleEnabled), savedLog_(logEnabled), savedFile_(logFile), savedPath_(logPath) {
    consoleEnabled = console ? 1 : 0;
    logEnabled = file ? 1 : 0;
    logFile = file;
    logPath[0] = '\0';
}

DebugLogOutputs::~DebugLogOutputs() {
    consoleEnabled = savedConsole_;
    logEnabled = savedLog_;
    logFile = savedFile_;
    std::strcpy(logPath, savedPath_.c_str());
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
