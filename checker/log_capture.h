// Takes the plug-in's DebugLog lines while a module of it runs inside the checker: the Log
// option is pointed at a temporary file, the Console option kept off, and the lines read
// back afterwards.
#ifndef KELMORA_CHECKER_LOG_CAPTURE_H
#define KELMORA_CHECKER_LOG_CAPTURE_H

#include <cstdio>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // False when no temporary file could be made: the lines are then lost.
    bool ready() const { return file_ != nullptr; }

    void start();
    // The lines logged since start(), without their line ends.
    std::vector<std::string> stop();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    long startPosition_ = 0;
};

#endif
