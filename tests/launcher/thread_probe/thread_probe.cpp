// thread-probe.exe: a program laid out as a game is, with a statically imported DLL and a TLS
// callback, that tells on which thread each part of its start ran and whether kelmora.dll
// was in the process by then. Started directly, everything runs on the main thread. Its
// lines (tab-separated):
//   probe <stage> <main|other> <kelmora|no-kelmora>   for dll-attach, tls-attach, static-init, main
//   probe thread-attaches <N>                          threads that attached to the DLL before main
// "thread-probe.exe echo ARGUMENTS..." prints "probe argument <text>" for each argument after
// echo, read from the wide command line and written in UTF-8.
// A file "probe-rewrites-entry" beside it makes its TLS callback write the entry point's bytes
// from its file over the entry point in memory, as a packed or protected program rewrites its
// own code before it runs.
// "thread-probe.exe front-end" starts "thread-probe.exe sleep 3000" and ends at once, as a
// game's front end starts the game; "thread-probe.exe sleep N" waits N milliseconds.
#include "thread_probe.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool kelmoraPresent() { return GetModuleHandleA("kelmora.dll") != nullptr; }

DWORD tlsThread = 0;
bool kelmoraAtTls = false;

std::wstring besideUs(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// The first bytes of the entry point as this program's file holds them, written over the
// entry point in memory.
void rewriteEntryFromFile() {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const DWORD entry = headers->OptionalHeader.AddressOfEntryPoint;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    DWORD offset = 0;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section)
        if (entry >= section->VirtualAddress && entry < section->VirtualAddress + section->SizeOfRawData)
            offset = section->PointerToRawData + (entry - section->VirtualAddress);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    unsigned char bytes[8] = {};
    DWORD got = 0;
    const bool read = file != INVALID_HANDLE_VALUE && offset != 0 &&
                      SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
                      ReadFile(file, bytes, sizeof bytes, &got, nullptr) && got == sizeof bytes;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DWORD protection = 0;
    if (!read || !VirtualProtect(base + entry, sizeof bytes, PAGE_EXECUTE_READWRITE, &protection)) return;
    std::memcpy(base + entry, bytes, sizeof bytes);
    VirtualProtect(base + entry, sizeof bytes, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), base + entry, sizeof bytes);
}

void NTAPI tlsCallback(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_PROCESS_ATTACH) return;
    tlsThread = GetCurrentThreadId();
    kelmoraAtTls = kelmoraPresent();
    if (GetFileAttributesW(besideUs(L"probe-rewrites-entry").c_str()) != INVALID_FILE_ATTRIBUTES)
        rewriteEntryFromFile();
}

// Taken while the program's static objects are built, before main.
const DWORD staticInitThread = GetCurrentThreadId();
const bool kelmoraAtStaticInit = kelmoraPresent();

void printStage(const char* stage, DWORD thread, bool kelmora) {
    std::printf("probe\t%s\t%s\t%s\n", stage, thread == GetCurrentThreadId() ? "main" : "other",
                kelmora ? "kelmora" : "no-kelmora");
}

int startFrontEndChild() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self = path;
    std::wstring commandLine = L"\"" + self + L"\" sleep 3000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 2;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

// The arguments after the first, as the wide command line holds them.
int echoArguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return 2;
    for (int i = 2; i < count; ++i) {
        char text[1024] = {};
        WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, text, sizeof text, nullptr, nullptr);
        std::printf("probe\targument\t%s\n", text);
    }
    LocalFree(arguments);
    return 0;
}

} // namespace

// The TLS directory's callback list, which the C runtime's TLS support ends with a null.
extern "C" {
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK threadProbeTlsCallback = tlsCallback;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "front-end") == 0) return startFrontEndChild();
    if (argc > 1 && std::strcmp(argv[1], "echo") == 0) return echoArguments();
    if (argc > 2 && std::strcmp(argv[1], "sleep") == 0) {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    const ThreadProbeRecord& dll = *threadProbeRecord();
    printStage("dll-attach", dll.attachThread, dll.kelmoraAtAttach);
    printStage("tls-attach", tlsThread, kelmoraAtTls);
    printStage("static-init", staticInitThread, kelmoraAtStaticInit);
    printStage("main", GetCurrentThreadId(), kelmoraPresent());
    std::printf("probe\tthread-attaches\t%d\n", dll.threadAttaches);
    return 0;
}
