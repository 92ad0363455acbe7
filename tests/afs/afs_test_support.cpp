#include "afs_test_support.h"

#include "support/afs_archive.h"

#include "core/debug_log.h"

#include <windows.h>

#include <cstring>
#include <sstream>

namespace afstest {

namespace {
void putField(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
} // namespace

std::string makeTableOfContents(std::uint32_t entryCount,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& fields,
                                std::size_t padTo) {
    std::string bytes(8 + 8 * fields.size(), '\0');
    bytes.replace(0, 4, std::string("AFS\0", 4));
    putField(bytes, 4, entryCount);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        putField(bytes, 8 + 8 * i, fields[i].first);
        putField(bytes, 12 + 8 * i, fields[i].second);
    }
    if (bytes.size() < padTo) bytes.resize(padTo, '\0');
    return bytes;
}

std::string makeArchive(const std::vector<std::string>& entries) { return testarchive::afsArchive(entries); }

std::string patternBytes(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    std::uint32_t state = 0x9E3779B9u * (seed + 1);
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::uint32_t fieldAt(const unsigned char* block, std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, block + offset, 4);
    return value;
}

namespace {
std::string uniqueTempFile(const char* prefix) {
    char folder[MAX_PATH] = {};
    char file[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, prefix, 0, file);
    return file;
}
} // namespace

LogCapture::LogCapture()
    : path_(uniqueTempFile("klg")), file_(std::fopen(path_.c_str(), "w+b")),
      savedConsole_(consoleEnabled), savedLog_(logEnabled), savedFile_(logFile) {
    consoleEnabled = 0;
    logEnabled = 1;
    logFile = file_;
}

LogCapture::~LogCapture() {
    consoleEnabled = savedConsole_;
    logEnabled = savedLog_;
    logFile = savedFile_;
    if (file_) std::fclose(file_);
    DeleteFileA(path_.c_str());
}

std::string LogCapture::text() const {
    if (!file_) return {};
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string bytes(static_cast<std::size_t>(end < 0 ? 0 : end), '\0');
    std::rewind(file_);
    bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file_));
    std::fseek(file_, 0, SEEK_END);
    return bytes;
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

} // namespace afstest
