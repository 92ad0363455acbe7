// The plug-in's entry: all of its work starts at process attach; detach only closes the log.
// A second copy in the same process starts nothing (first_copy.h).
#include "core/debug_log.h"
#include "core/first_copy.h"
#include "startup/startup.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // Nothing may escape into the loader.
        try {
            if (claimFirstCopy(instance)) runStartup();
        } catch (...) {
        }
        break;
    case DLL_PROCESS_DETACH:
        releaseFirstCopy();
        closeDebugLog();
        break;
    default:
        break;
    }
    return TRUE;
}
