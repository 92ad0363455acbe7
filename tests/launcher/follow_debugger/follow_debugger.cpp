// follow-debugger.exe: a debugger that follows the programs its program starts, as a
// developer's debugger set to debug child processes does. "follow-debugger.exe COMMAND LINE"
// runs the command line under it; in every process started after the first it writes a
// breakpoint (int3) at the entry point when Windows stops the process at its first breakpoint
// while it starts (the one Windows gives a debugger in every new process), as a debugger does
// to stop at the entry. When that breakpoint is hit it holds the program a moment (a developer
// at the breakpoint), puts the byte it saved back and lets the program go on. With --keep
// first, the breakpoint stays: the debugger steps over the instruction there and writes its
// int3 again, as a debugger does with a breakpoint that is not removed once hit. It prints
//   debugger <set|hit|kept> <the entry's byte it saved, in hex>
// for each such breakpoint, and ends with the first program's exit code when every program
// it follows has ended.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

struct Breakpoint {
    HANDLE process;
    std::uintptr_t address;  // the entry point
    std::uint8_t saved;
    bool set;
    bool stepping;  // --keep: stepping over the entry's instruction, to write the int3 again
};

constexpr DWORD kHeldMilliseconds = 500;

bool writeByte(HANDLE process, std::uintptr_t address, std::uint8_t value) {
    void* at = reinterpret_cast<void*>(address);
    DWORD protection = 0;
    if (!VirtualProtectEx(process, at, 1, PAGE_EXECUTE_READWRITE, &protection)) return false;
    SIZE_T written = 0;
    const bool wrote = WriteProcessMemory(process, at, &value, 1, &written) && written == 1;
    VirtualProtectEx(process, at, 1, protection, &protection);
    FlushInstructionCache(process, at, 1);
    return wrote;
}

} // namespace

int main() {
    // The command line after this program's own name.
    const wchar_t* rest = GetCommandLineW();
    bool quoted = false;
    while (*rest && (quoted || (*rest != L' ' && *rest != L'\t'))) quoted ^= *rest++ == L'"';
    while (*rest == L' ' || *rest == L'\t') ++rest;
    const std::wstring keepOption = L"--keep ";
    const bool keep = std::wstring(rest).compare(0, keepOption.size(), keepOption) == 0;
    if (keep) rest += keepOption.size();
    std::wstring commandLine = rest;
    if (commandLine.empty()) return 2;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION first{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, DEBUG_PROCESS, nullptr, nullptr,
                        &startup, &first))
        return 2;

    std::map<DWORD, Breakpoint> breakpoints;  // by process id
    std::map<DWORD, HANDLE> threads;          // by thread id
    int running = 0;
    DWORD firstExitCode = 2;
    do {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) return 2;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& info = event.u.CreateProcessInfo;
            if (info.hFile) CloseHandle(info.hFile);
            threads[event.dwThreadId] = info.hThread;
            ++running;
            if (event.dwProcessId != first.dwProcessId)
                breakpoints[event.dwProcessId] =
                    Breakpoint{info.hProcess, reinterpret_cast<std::uintptr_t>(info.lpStartAddress), 0, false, false};
            break;
        }
        case CREATE_THREAD_DEBUG_EVENT:
            threads[event.dwThreadId] = event.u.CreateThread.hThread;
            break;
        case EXIT_THREAD_DEBUG_EVENT:
            threads.erase(event.dwThreadId);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const auto address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
            const auto found = breakpoints.find(event.dwProcessId);
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && found != breakpoints.end() && !found->second.set) {
                // The process's first breakpoint: the entry's breakpoint goes in.
                Breakpoint& entry = found->second;
                SIZE_T got = 0;
                entry.set = ReadProcessMemory(entry.process, reinterpret_cast<const void*>(entry.address), &entry.saved,
                                              1, &got) &&
                            got == 1 && writeByte(entry.process, entry.address, 0xCC);
                if (entry.set) std::printf("debugger\tset\t%02X\n", entry.saved);
                std::fflush(stdout);
            } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT && found != breakpoints.end() &&
                       found->second.address == address && threads.count(event.dwThreadId)) {
                Sleep(kHeldMilliseconds);
                writeByte(found->second.process, address, found->second.saved);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_CONTROL;
                const HANDLE thread = threads[event.dwThreadId];
                constexpr DWORD kTrapFlag = 0x100;
                if (GetThreadContext(thread, &context)) {
                    context.Eip = static_cast<DWORD>(address);
                    if (keep) context.EFlags |= kTrapFlag;
                    SetThreadContext(thread, &context);
                }
                std::printf("debugger\thit\t%02X\n", found->second.saved);
                std::fflush(stdout);
                if (keep)
                    found->second.stepping = true;
                else
                    breakpoints.erase(found);
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && found != breakpoints.end() &&
                       found->second.stepping) {
                // One instruction past the entry: the breakpoint goes back in.
                found->second.stepping = false;
                if (writeByte(found->second.process, found->second.address, 0xCC))
                    std::printf("debugger\tkept\t%02X\n", found->second.saved);
                std::fflush(stdout);
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            if (event.dwProcessId == first.dwProcessId) firstExitCode = event.u.ExitProcess.dwExitCode;
            breakpoints.erase(event.dwProcessId);
            --running;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    } while (running > 0);
    CloseHandle(first.hThread);
    CloseHandle(first.hProcess);
    return static_cast<int>(firstExitCode);
}
