// A temporary game folder for end-to-end tests: a unique folder holding copies of
// standin.exe and kelmora.dll and an empty kelmora\ folder, in which the stand-in game is
// run. The folder is removed when the object goes (set KELMORA_KEEP_TEST_FOLDERS=1 to keep it).
#ifndef KELMORA_TESTS_SUPPORT_GAME_FOLDER_H
#define KELMORA_TESTS_SUPPORT_GAME_FOLDER_H

#include <string>
#include <utility>
#include <vector>

class GameFolder {
public:
    // name: a readable prefix for the folder (e.g. the test's name).
    explicit GameFolder(const std::string& name = "game");
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // The folder's absolute Windows path, without a trailing backslash.
    const std::string& path() const { return path_; }
    // path() + "\" + relative (forward slashes in relative become backslashes).
    std::string pathOf(const std::string& relative) const;

    // Writes bytes to a file below the folder, creating its parent folders.
    void writeFile(const std::string& relative, const std::string& bytes) const;
    // The file's bytes; empty when it does not exist.
    std::string readFile(const std::string& relative) const;
    // Many files of the same bytes in one folder below this one (a pack of patch files):
    // the folder is made once, each file written with one system call.
    void writeFiles(const std::string& folder, const std::vector<std::string>& names, const std::string& bytes) const;
    bool exists(const std::string& relative) const;
    void makeFolder(const std::string& relative) const;
    void removeFile(const std::string& relative) const;

    struct Run {
        int exitCode = -1;      // -1: could not start or timed out (then killed)
        bool timedOut = false;
        std::string output;     // standard output
        std::string errors;     // standard error
    };
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Runs "<folder>\standin.exe arguments" with the folder as current directory.
    // extraEnvironment is added to (or replaces entries of) this process's environment.
    // creationFlags go to CreateProcess (e.g. CREATE_NO_WINDOW: a console of its own).
    Run run(const std::string& arguments, const Environment& extraEnvironment = {},
            unsigned timeoutMilliseconds = 60000, unsigned long creationFlags = 0) const;
    // The same for another program: "<folder>\<program> arguments" (program relative to
    // the folder), with the folder as current directory.
    Run runProgram(const std::string& program, const std::string& arguments,
                   const Environment& extraEnvironment = {},
                   unsigned timeoutMilliseconds = 60000, unsigned long creationFlags = 0) const;

    // The same for a whole command line in wide characters (a program or argument whose
    // name the ANSI code page lacks), with the folder, or the one given, as current directory.
    Run runWide(const std::wstring& commandLine, const std::wstring& currentDirectory = std::wstring()) const;

private:
    Run start(const std::string& program, const std::string& arguments, const std::wstring& wideCommandLine,
              const std::wstring& currentDirectory, const Environment& extraEnvironment,
              unsigned timeoutMilliseconds, unsigned long creationFlags) const;

    std::string path_;
};

#endif
