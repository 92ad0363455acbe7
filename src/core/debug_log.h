// The one way every part of the plug-in reports progress: a printf-style message to the
// console (Console option) and to log.txt (Log option), flushed at once. Nothing is added.
// Start-up sets the outputs through the functions below; the checker and the tests take
// the messages with a capture, and hear what a message is about without reading its words.
#ifndef KELMORA_CORE_DEBUG_LOG_H
#define KELMORA_CORE_DEBUG_LOG_H
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What a message is about: a selector's message names an entry of its data file, so that a
// listener (the checker) can place it at that entry.
struct LogSubject {
    int item = -1;          // the stadium or music entry, or the category row; -1 for none
    const char* list = "";  // the category list the row is in, or whose rest is left out
};

// DebugLog, with what the message is about for a listener.
void DebugLogAbout(const LogSubject& subject, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- start-up ------------------------------------------------------------------------

// The Console option: from now on the messages go to standard output, or no longer.
void setConsoleOutput(bool on);
// How log.txt is opened, at start-up and for each message: others may read, write and
// remove it meanwhile (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE).
constexpr unsigned long logFileSharing = 7;

// The Log option: log.txt at path, created or emptied. False when it cannot be created;
// the log then counts as off, so nothing is written to a file never opened. The file is
// held only while a message is written: other programs may read it while the game runs.
bool openDebugLog(const char* path);
// Whether openDebugLog could create log.txt at path, found without changing anything
// (kelmora-check): 0, or the system's error.
unsigned long logCreationForecast(const char* path);

// A start that does not log: the log of an earlier start at path goes, so that it cannot
// pass for this start's. It is removed, or emptied where another program keeps it from
// being removed; a read-only file stays.
enum class EarlierLog { None, Removed, Emptied, Stays };
struct [[nodiscard]] EarlierLogFate {
    EarlierLog fate = EarlierLog::None;  // None also for a folder of that name
    unsigned long error = 0;             // Stays: the system's error
};
// act: start-up's doing. Otherwise each step only opens the file as it would need it and
// leaves it as it is: kelmora-check's forecast by the same rule.
EarlierLogFate earlierLogFate(const char* path, bool act);
// Start-up's doing: 0, or the error when the file stays.
inline unsigned long discardEarlierLog(const char* path) { return earlierLogFate(path, true).error; }
// Process detach: the log is off from here; what was kept from it gets one last try.
void closeDebugLog();
// Whether a message goes anywhere now: work done only for a message can be skipped.
bool debugLogOn();

// --- listening -----------------------------------------------------------------------

// One message as a listener hears it; the texts live only for the call.
struct LogMessage {
    const char* text;
    std::size_t size;
    LogSubject subject;
};
using LogListener = std::function<void(const LogMessage&)>;

// For its life, the listener hears every message, on the thread that logs it, beside the
// console and the log; the listener it replaced hears them again afterwards.
class LogListening {
public:
    explicit LogListening(LogListener listener);
    ~LogListening();
    LogListening(const LogListening&) = delete;
    LogListening& operator=(const LogListening&) = delete;

private:
    LogListener listener_;
    const LogListener* replaced_;
};

// For its life, DebugLog writes to the given outputs (standard output when console is
// set, the file when one is given) and no others; what it found is put back afterwards.
class DebugLogOutputs {
public:
    DebugLogOutputs(bool console, std::FILE* file);
    ~DebugLogOutputs();
    DebugLogOutputs(const DebugLogOutputs&) = delete;
    DebugLogOutputs& operator=(const DebugLogOutputs&) = delete;

private:
    std::int32_t savedConsole_;
    std::int32_t savedLog_;
    std::FILE* savedFile_;
    std::string savedPath_;
};

// One captured message, with the list of its subject held as a text.
struct CapturedMessage {
    std::string text;
    int item = -1;
    std::string list;
};

// For its life, every message is taken here instead of the console and the log: the
// checker's and the tests' view of what a part of the plug-in reports.
class DebugLogCapture {
public:
    DebugLogCapture();
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

    std::vector<CapturedMessage> messages() const;
    // The messages one after the other, as a log file would hold them.
    std::string text() const;
    // That text's lines, without their line ends.
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<CapturedMessage> messages_;
    DebugLogOutputs silent_;
    LogListening listening_;
};

#endif
