// The stand-in game's executable. Its game folder is its own folder. Its file holds the
// host image; it writes the bytes of any --host-bytes option into it (another build of the
// game), loads the plug-in (kelmora.dll beside it, by its wide-character path; --plugin PATH
// with LoadLibraryA; or none with --no-plugin) and then runs the commands of its command line
// in order.
#include "command.h"
#include "counter_stub.h"
#include "file_versions.h"
#include "host_image.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The folder by its wide name, so that the plug-in beside the stand-in loads from a folder
// whose name the ANSI code page cannot hold, as a loader of the game's own does.
std::wstring exeFolder() {
    wchar_t path[32768] = {};
    GetModuleFileNameW(nullptr, path, 32768);
    wchar_t* slash = std::wcsrchr(path, L'\\');
    if (slash) *slash = L'\0';
    return path;
}

void printUsage() {
    std::fprintf(stderr,
                 "usage: standin [--no-plugin | --plugin PATH] [--host-bytes ADDRESS HEX]... [--counter-stub PLACE]\n"
                 "               [COMMAND ARGS...]...\n"
                 "  --host-bytes ADDRESS HEX  writes the bytes HEX (\"89 34\" or \"8934\") at the host\n"
                 "                            address ADDRESS before the plug-in is loaded\n"
                 "  --write-image FILE        writes a copy of this program whose file holds the host image\n"
                 "                            (with the --host-bytes given: another build's executable)\n"
                 "  --counter-stub PLACE      points the import entry of QueryPerformanceCounter at a push\n"
                 "                            stub of the counter, in-image or outside-image, before the\n"
                 "                            plug-in is loaded\n");
    for (const auto& command : standin::commands())
        std::fprintf(stderr, "  %s\n", command.usage);
}

// One --host-bytes option after parsing. main keeps these in a list, because the bytes may be
// written only after every option is read and the preparations have run.
struct HostBytes {
    host::Address address;
    std::vector<std::uint8_t> bytes;
};

// An address in hexadecimal (with or without "0x") and bytes "89 34 9D" (or "89349D");
// false for anything else.
bool parseHostBytes(const char* address, const char* hex, HostBytes& parsed) {
    // Base 16 takes the address with or without a leading 0x, and end shows where the number
    // stopped.
    char* end = nullptr;
    const unsigned long value = std::strtoul(address, &end, 16);
    // An empty text leaves end on its terminator, just as a complete number does, so the first
    // test is what refuses it. The second refuses trailing characters such as the "g" of "5Eg".
    if (!*address || *end || value > 0xFFFFFFFFul) return false;
    parsed.address = static_cast<host::Address>(value);
    parsed.bytes.clear();
    // Spaces are dropped wherever they stand and the digits paired afterwards, so "8 93 4" also
    // gives the bytes 89 34.
    std::string digits;
    for (const char* p = hex; *p; ++p) {
        if (*p == ' ') continue;
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // can hold.
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        digits += *p;
    }
    // "89 3" leaves three digits and is refused, since the last byte would be incomplete. Text of
    // nothing but spaces is refused too.
    if (digits.empty() || digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        parsed.bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Matches the exact, case-sensitive name. Null means no such command, which main turns into exit
// code 64.
const standin::Command* findCommand(const char* name) {
    for (const auto& command : standin::commands())
        if (std::strcmp(command.name, name) == 0) return &command;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const std::wstring besideUs = exeFolder() + L"\\kelmora.dll";
    const char* plugin = nullptr;  // --plugin PATH; none: kelmora.dll beside the stand-in
    bool loadPlugin = true;
    std::vector<HostBytes> hostBytes;
    const char* writeImage = nullptr;
    const char* counterStub = nullptr;  // --counter-stub in-image|outside-image
    int next = 1;
    for (; next < argc; ++next) {
        if (std::strcmp(argv[next], "--no-plugin") == 0) {
            loadPlugin = false;
        } else if (std::strcmp(argv[next], "--host-bytes") == 0) {
            HostBytes parsed;
            if (next + 2 >= argc || !parseHostBytes(argv[next + 1], argv[next + 2], parsed)) {
                std::fprintf(stderr, "standin: --host-bytes needs a hexadecimal address and hexadecimal bytes\n");
                printUsage();
                return 64;
            }
            hostBytes.push_back(parsed);
            next += 2;
        } else if (std::strcmp(argv[next], "--write-image") == 0 && next + 1 < argc) {
            writeImage = argv[++next];
        } else if (std::strcmp(argv[next], "--counter-stub") == 0 && next + 1 < argc &&
                   (std::strcmp(argv[next + 1], "in-image") == 0 || std::strcmp(argv[next + 1], "outside-image") == 0)) {
            counterStub = argv[++next];
        } else if (std::strcmp(argv[next], "--plugin") == 0 && next + 1 < argc) {
            plugin = argv[++next];
        } else if (std::strcmp(argv[next], "--help") == 0) {
            printUsage();
            return 0;
        } else {
            break;
        }
    }

    standin::runPreparations();

    // Another build of the game: its bytes in place before the plug-in looks at them,
    // and in the file that --write-image writes (another build's executable on disk).
    for (const HostBytes& change : hostBytes) {
        if (!standin::writeHostMemory(change.address, change.bytes.data(), change.bytes.size())) {
            std::fprintf(stderr, "standin: --host-bytes: no host memory at 0x%X\n",
                         static_cast<unsigned>(change.address));
            return 2;
        }
    }
    if (writeImage) {
        if (standin::writeImageFile(writeImage)) return 0;
        std::fprintf(stderr, "standin: cannot write %s (error %lu)\n", writeImage, GetLastError());
        return 2;
    }

    if (counterStub &&
        !standin::routeCounterThroughStub(std::strcmp(counterStub, "in-image") == 0
                                              ? standin::CounterStubPlace::InImage
                                              : standin::CounterStubPlace::OutsideImage))
        return 2;

    if (loadPlugin) {
        if (!(plugin ? LoadLibraryA(plugin) : LoadLibraryW(besideUs.c_str()))) {
            const DWORD error = GetLastError();
            char shown[MAX_PATH] = {};
            WideCharToMultiByte(CP_ACP, 0, besideUs.c_str(), -1, shown, MAX_PATH, nullptr, nullptr);
            std::fprintf(stderr, "standin: cannot load the plug-in %s (error %lu)\n", plugin ? plugin : shown,
                         error);
            return 2;
        }
    }
    std::fflush(stdout);

    while (next < argc) {
        const standin::Command* command = findCommand(argv[next]);
        if (!command) {
            std::fprintf(stderr, "standin: unknown command '%s'\n", argv[next]);
            printUsage();
            return 64;
        }
        if (next + command->argumentCount >= argc) {
            std::fprintf(stderr, "standin: %s needs %d argument(s): %s\n", command->name,
                         command->argumentCount, command->usage);
            return 64;
        }
        standin::Arguments arguments(argv + next + 1, argv + next + 1 + command->argumentCount);
        int result = command->run(arguments);
        std::fflush(stdout);
        if (result != 0) {
            standin::waitForWriters();
            return result;
        }
        next += 1 + command->argumentCount;
    }
    // The writers a command started end before the game does.
    standin::waitForWriters();
    return 0;
}
