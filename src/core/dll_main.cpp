// The plug-in's entry: all of its work starts at process attach; detach only closes the log.
#include "core/startup.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // Nothing may escape into the loader.
        try {
            runStartup();
        } catch (...) {
        }
        break;
    case DLL_PROCESS_DETACH:
        closeDebugLog();
        break;
    default:
        break;
    }
    return TRUE;
}
