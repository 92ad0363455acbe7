// thread-probe-dll.dll: the DLL that thread-probe.exe imports, as a game imports its own
// DLLs. It notes the thread that its process attach runs on, whether kelmora.dll was in the
// process then, and every thread that attached before the program's main asked. A file
// "probe-dll-refuses" beside it makes its start-up refuse, as a DLL that cannot start does;
// "probe-dll-crashes" makes it write through a null pointer, as a damaged one does; and
// "probe-dll-sleeps" makes it take three seconds; "probe-dll-rewrites-entry" makes it, loaded
// after the program's start, write no-operations over the program's entry point.
#define THREAD_PROBE_DLL
#include "thread_probe.h"

#include <windows.h>

namespace {

ThreadProbeRecord record;

// A file of that name lies beside the DLL.
bool besideUs(HINSTANCE instance, const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || lstrlenW(name) >= MAX_PATH - (slash + 1 - path)) return false;
    lstrcpyW(slash + 1, name);
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

extern "C" const ThreadProbeRecord* threadProbeRecord() { return &record; }

namespace {

// Five no-operations over the program's entry point.
void rewriteProgramEntry() {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    unsigned char* entry = base + headers->OptionalHeader.AddressOfEntryPoint;
    DWORD protection = 0;
    if (!VirtualProtect(entry, 5, PAGE_EXECUTE_READWRITE, &protection)) return;
    for (int i = 0; i < 5; ++i) entry[i] = 0x90;
    VirtualProtect(entry, 5, protection, &protection);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        record.attachThread = GetCurrentThreadId();
        record.kelmoraAtAttach = GetModuleHandleA("kelmora.dll") != nullptr;
        if (besideUs(instance, L"probe-dll-sleeps")) Sleep(3000);
        if (besideUs(instance, L"probe-dll-refuses")) return FALSE;
        if (!reserved && besideUs(instance, L"probe-dll-rewrites-entry")) rewriteProgramEntry();
        if (besideUs(instance, L"probe-dll-crashes")) *static_cast<volatile int*>(nullptr) = 1;
    } else if (reason == DLL_THREAD_ATTACH) {
        ++record.threadAttaches;
    }
    return TRUE;
}
