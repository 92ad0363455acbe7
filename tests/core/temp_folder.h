// A temporary folder unique to one test of one process, removed at the end.
#ifndef KELMORA_TESTS_CORE_TEMP_FOLDER_H
#define KELMORA_TESTS_CORE_TEMP_FOLDER_H
#include "support/remove_tree.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

// Makes a fresh directory below the system's temp path when constructed and deletes the whole tree
// when destroyed, so a test's files live exactly as long as its object. Copying is disabled
// because two objects with one path would both remove it.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // The process id separates test processes running at once, the counter separates folders
        // made within one tick.
        path_ = std::string(temp) + "kelmora-tests\\core-" + std::to_string(GetCurrentProcessId()) +
                "-" + std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { removeTree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Absolute Windows path, no trailing backslash.
    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return path_ + "\\" + name; }
    void writeFile(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps "\n" from becoming "\r\n"; the temporary stream closes at the end of
        // the statement.
        std::ofstream(pathOf(name), std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

#endif
