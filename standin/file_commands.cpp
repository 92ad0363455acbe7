// Another program at work on the game's files while the game runs, between two commands of
// the game: a replacement file cut to a size, copied over by another file, or deleted.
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

// The count must cover every index the function reads: cutFile uses arguments[0] and arguments[1],
// hence 2.
const standin::CommandRegistration cut{{"cut-file", 2, cutFile, "cut-file PATH SIZE        cut (or extend) a file to SIZE bytes"}};
const standin::CommandRegistration copy{{"copy-file", 2, copyFile, "copy-file FROM TO         copy a file over another"}};
const standin::CommandRegistration remove{{"delete-file", 1, deleteFile, "delete-file PATH          delete a file"}};

} // namespace
