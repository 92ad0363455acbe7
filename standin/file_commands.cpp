// Another program at work on the game's files while the game runs, between two commands of
// the game: a replacement file cut to a size, copied over by another file, renamed or
// deleted or marked hidden, folders made, removed or renamed (a patch folder itself, or
// into a recycle folder), a pause for the plug-in to hear of it, and a wait for the other
// program's turn to end.
#include "command.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

int cutFile(const standin::Arguments& arguments) {
    // Sharing read, write and delete lets this open succeed beside handles already held on the
    // file, if their own sharing allows writing; OPEN_EXISTING makes a missing file fail instead
    // of being created.
    const HANDLE file = CreateFileA(arguments[0].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = std::strtoll(arguments[1].c_str(), nullptr, 10);
    // SetEndOfFile cuts at the file pointer, so the pointer moves first: size 100 leaves the first
    // 100 bytes of a 4096-byte file, while 5000 extends it with undefined contents.
    const bool done = file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, size, nullptr, FILE_BEGIN) &&
                      SetEndOfFile(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!done) {
        std::fprintf(stderr, "standin: cut-file: cannot cut %s (error %lu)\n", arguments[0].c_str(), GetLastError());
        return 3;
    }
    return 0;
}

int copyFile(const standin::Arguments& arguments) {
    // FALSE lets the copy replace an existing target.
    if (!CopyFileA(arguments[0].c_str(), arguments[1].c_str(), FALSE)) {
        std::fprintf(stderr, "standin: copy-file: cannot copy %s (error %lu)\n", arguments[0].c_str(), GetLastError());
        return 3;
    }
    return 0;
}

int deleteFile(const standin::Arguments& arguments) {
    if (!DeleteFileA(arguments[0].c_str())) {
        std::fprintf(stderr, "standin: delete-file: cannot delete %s (error %lu)\n", arguments[0].c_str(),
                     GetLastError());
        return 3;
    }
    return 0;
}

int renameFile(const standin::Arguments& arguments) {
    // As an editor saves: the new file takes the old one's name in one step.
    if (!MoveFileExA(arguments[0].c_str(), arguments[1].c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::fprintf(stderr, "standin: rename: cannot rename %s (error %lu)\n", arguments[0].c_str(), GetLastError());
        return 3;
    }
    return 0;
}

int makeFolder(const standin::Arguments& arguments) {
    if (!CreateDirectoryA(arguments[0].c_str(), nullptr)) {
        std::fprintf(stderr, "standin: make-folder: cannot make %s (error %lu)\n", arguments[0].c_str(), GetLastError());
        return 3;
    }
    return 0;
}

bool removeTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!removeTree(path)) return false;
            } else if (!DeleteFileA(path.c_str())) {
                return false;
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryA(folder.c_str()) != 0;
}

int removeFolder(const standin::Arguments& arguments) {
    if (!removeTree(arguments[0])) {
        std::fprintf(stderr, "standin: remove-folder: cannot remove %s (error %lu)\n", arguments[0].c_str(),
                     GetLastError());
        return 3;
    }
    return 0;
}

// Changes no name: a folder's name notifications say nothing of it.
int markHidden(const standin::Arguments& arguments) {
    const DWORD attributes = GetFileAttributesA(arguments[0].c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(arguments[0].c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
        std::fprintf(stderr, "standin: mark-hidden: cannot mark %s (error %lu)\n", arguments[0].c_str(), GetLastError());
        return 3;
    }
    return 0;
}

int sleepFor(const standin::Arguments& arguments) {
    Sleep(static_cast<DWORD>(std::strtoul(arguments[0].c_str(), nullptr, 10)));
    return 0;
}

// The other program (a test) says it is done by making the file: a handshake in place of a
// guessed pause.
int waitForFile(const standin::Arguments& arguments) {
    for (int waited = 0; waited < 60000; waited += 10) {
        if (GetFileAttributesA(arguments[0].c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(10);
    }
    std::fprintf(stderr, "standin: wait-file: %s did not come within a minute\n", arguments[0].c_str());
    return 3;
}

const standin::CommandRegistration cut{{"cut-file", 2, cutFile, "cut-file PATH SIZE        cut (or extend) a file to SIZE bytes"}};
const standin::CommandRegistration copy{{"copy-file", 2, copyFile, "copy-file FROM TO         copy a file over another"}};
const standin::CommandRegistration remove{{"delete-file", 1, deleteFile, "delete-file PATH          delete a file"}};
const standin::CommandRegistration renaming{{"rename", 2, renameFile, "rename FROM TO            rename a file or folder (over TO)"}};
const standin::CommandRegistration makeDir{{"make-folder", 1, makeFolder, "make-folder PATH          make a folder"}};
const standin::CommandRegistration removeDir{{"remove-folder", 1, removeFolder, "remove-folder PATH        remove a folder and all in it"}};
const standin::CommandRegistration hide{{"mark-hidden", 1, markHidden, "mark-hidden PATH          mark a file hidden (attrib +h)"}};
const standin::CommandRegistration pause{{"sleep", 1, sleepFor, "sleep MS                  wait MS milliseconds"}};
const standin::CommandRegistration waitFile{
    {"wait-file", 1, waitForFile, "wait-file PATH            wait (a minute at most) until PATH exists"}};

} // namespace
