// thread-probe.exe: a program laid out as a game is, with a statically imported DLL and a TLS
// callback, that tells on which thread each part of its start ran and whether kelmora.dll
// was in the process by then. Started directly, everything runs on the main thread. Its
// lines (tab-separated):
//   probe <stage> <main|other> <kelmora|no-kelmora>   for dll-attach, tls-attach, static-init, main
//   probe thread-attaches <N>                          threads that attached to the DLL before main
// "thread-probe.exe echo ARGUMENTS..." prints "probe argument <text>" for each argument after
// echo, read from the wide command line and written in UTF-8.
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

void NTAPI tlsCallback(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_PROCESS_ATTACH) return;
    tlsThread = GetCurrentThreadId();
    kelmoraAtTls = kelmoraPresent();
}

// Taken while the program's static objects are built, before main.
const DWORD staticInitThread = GetCurrentThreadId();
const bool kelmoraAtStaticInit = kelmoraPresent();

void printStage(const char* stage, DWORD thread, bool kelmora) {
    std::printf("probe\t%s\t%s\t%s\n", stage, thread == GetCurrentThreadId() ? "main" : "other",
                kelmora ? "kelmora" : "no-kelmora");
}

int startFrontEndChild() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" sleep 3000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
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
