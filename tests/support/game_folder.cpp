#include "support/game_folder.h"

#include "support/paths.h"
#include "support/remove_tree.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// A buffer of one wide character per input byte is large enough; the outer resize then cuts it to
// the count the conversion returned.
std::wstring ansiToWide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    return wide;
}

std::string toBackslashes(std::string text) {
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// Only makes the name; the constructor creates the folder. The process id separates test programs
// running in parallel, the counter separates objects within one process: "game" may give
// game-1234-5000-0, then game-1234-5000-1.
std::string uniqueFolder(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::ostringstream folder;
    folder << temp << "kelmora-tests\\" << name << '-' << GetCurrentProcessId() << '-'
           << GetTickCount() << '-' << counter++;
    return folder.str();
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The environment block of this process with extra entries set (case-insensitive names).
std::string environmentBlock(const GameFolder::Environment& extra) {
    // Keyed by the upper-case name, so spellings that differ only in case share one entry and the
    // block comes out sorted by name.
    std::map<std::string, std::string> entries;
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    };
    if (char* block = GetEnvironmentStringsA()) {
        for (const char* p = block; *p; p += std::strlen(p) + 1) {
            std::string entry = p;
            // Windows keeps entries whose name itself starts with '=', so the search skips the
            // first character: "=C:=C:\work" has the key "=C:".
            std::size_t equals = entry.find('=', 1);
            if (equals == std::string::npos) continue;
            std::string key = entry.substr(0, equals);
            entries[upper(key)] = entry;
        }
        FreeEnvironmentStringsA(block);
    }
    // Set last so that they win: an extra "Path" replaces an inherited "PATH" whole.
    for (const auto& [key, value] : extra) entries[upper(key)] = key + "=" + value;
    std::string result;
    for (const auto& item : entries) {
        result += item.second;
        result += '\0';
    }
    // An empty string, that is a second NUL, ends the block.
    result += '\0';
    return result;
}

// The TRUE makes the handle inheritable, without which the child could not write to it.
// CREATE_ALWAYS empties what an earlier run left.
HANDLE inheritableFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// These filesystem calls throw on failure, so a missing build product stops the test here and not
// at its first run.
GameFolder::GameFolder(const std::string& name) : path_(uniqueFolder(name)) {
    fs::create_directories(path_ + "\\kelmora");
    fs::copy_file(testpaths::standinExe(), path_ + "\\standin.exe");
    fs::copy_file(testpaths::pluginDll(), path_ + "\\kelmora.dll");
}

GameFolder::~GameFolder() {
    if (std::getenv("KELMORA_KEEP_TEST_FOLDERS")) return;
    std::error_code ignored;
    removeTree(path_);
    fs::remove(path_ + ".stdout", ignored);
    fs::remove(path_ + ".stderr", ignored);
}

std::string GameFolder::pathOf(const std::string& relative) const {
    return path_ + "\\" + toBackslashes(relative);
}

void GameFolder::writeFile(const std::string& relative, const std::string& bytes) const {
    fs::path file = pathOf(relative);
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void GameFolder::writeFiles(const std::string& folder, const std::vector<std::string>& names,
                            const std::string& bytes) const {
    makeFolder(folder);
    const std::string base = pathOf(folder) + "\\";
    for (const std::string& name : names) {
        const std::string path = base + name;
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const bool ok = file != INVALID_HANDLE_VALUE &&
                        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!ok) throw std::runtime_error("cannot write " + path);
    }
}

std::string GameFolder::readFile(const std::string& relative) const {
    return readWhole(pathOf(relative));
}

// True for folders as well as files.
bool GameFolder::exists(const std::string& relative) const {
    return GetFileAttributesA(pathOf(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void GameFolder::makeFolder(const std::string& relative) const {
    fs::create_directories(pathOf(relative));
}

void GameFolder::removeFile(const std::string& relative) const {
    std::error_code ignored;
    fs::remove(pathOf(relative), ignored);
}

GameFolder::Run GameFolder::run(const std::string& arguments, const Environment& extraEnvironment,
                                unsigned timeoutMilliseconds, unsigned long creationFlags) const {
    return runProgram("standin.exe", arguments, extraEnvironment, timeoutMilliseconds, creationFlags);
}

GameFolder::Run GameFolder::runProgram(const std::string& program, const std::string& arguments,
                                       const Environment& extraEnvironment,
                                       unsigned timeoutMilliseconds,
                                       unsigned long creationFlags) const {
    return start(program, arguments, std::wstring(), std::wstring(), extraEnvironment, timeoutMilliseconds,
                 creationFlags);
}

// The empty program and arguments go unused as long as commandLine is not empty.
GameFolder::Run GameFolder::runWide(const std::wstring& commandLine, const std::wstring& currentDirectory) const {
    return start(std::string(), std::string(), commandLine, currentDirectory, {}, 60000, 0);
}

// A program that cannot start leaves exitCode at -1 with timedOut false; a timeout leaves -1 with
// timedOut true.
GameFolder::Run GameFolder::start(const std::string& program, const std::string& arguments,
                                  const std::wstring& wideCommandLine, const std::wstring& currentDirectory,
                                  const Environment& extraEnvironment, unsigned timeoutMilliseconds,
                                  unsigned long creationFlags) const {
    Run result;
    const std::string outPath = path_ + ".stdout";
    const std::string errPath = path_ + ".stderr";
    HANDLE out = inheritableFile(outPath);
    HANDLE err = inheritableFile(errPath);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Reading from NUL gives end of file at once, so a child that reads its input does not wait
    // for a keyboard.
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The quotes keep a path with spaces together as one program name.
    std::wstring commandLine = wideCommandLine.empty() ? ansiToWide("\"" + pathOf(program) + "\" " + arguments)
                                                       : wideCommandLine;
    std::string environment = environmentBlock(extraEnvironment);
    const std::wstring folder = currentDirectory.empty() ? ansiToWide(path_) : currentDirectory;

    // CreateProcessW may write into the command line, hence the mutable buffer. The environment is
    // in ANSI bytes, so creationFlags must not include CREATE_UNICODE_ENVIRONMENT.
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, creationFlags,
                       &environment[0], folder.c_str(), &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, timeoutMilliseconds) == WAIT_TIMEOUT) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess returns before the process is gone; waiting lets it release its
            // files before they are read and removed.
            WaitForSingleObject(process.hProcess, 10000);
        } else {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            result.exitCode = static_cast<int>(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    // Also read after a timeout, so a test can show what the child printed before it was killed.
    result.output = readWhole(outPath);
    result.errors = readWhole(errPath);
    return result;
}
