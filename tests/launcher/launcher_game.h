// Helpers of the launcher's tests: a game folder that holds kelmora-run.exe beside the
// stand-in and the plug-in, files that look like programs but are not ones the launcher
// may start, and the processes still running from a folder.
#ifndef KELMORA_TESTS_LAUNCHER_LAUNCHER_GAME_H
#define KELMORA_TESTS_LAUNCHER_LAUNCHER_GAME_H

#include "support/game_folder.h"
#include "support/scaled_counter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace launchertest {

// A GameFolder with kelmora-run.exe copied in beside standin.exe and kelmora.dll.
class LauncherGame : public GameFolder {
public:
    explicit LauncherGame(const std::string& name);
    // Runs "<folder>\kelmora-run.exe arguments" in the folder.
    Run launch(const std::string& arguments) const { return runProgram("kelmora-run.exe", arguments); }
    // Copies thread-probe.exe and the DLL it imports into the folder.
    void addThreadProbe() const;
};

// thread-probe.exe with its import of thread-probe-dll.dll renamed to a DLL that exists
// nowhere: a program that Windows cannot start.
std::string threadProbeWithMissingDll();
// The lines of the thread probe, as rows of its tab-separated words after "probe".
std::vector<std::vector<std::string>> probeRows(const std::string& output);

std::string fileBytes(const std::string& path);
// The stand-in's executable made a 64-bit (PE32+, x64) image in its headers.
std::string sixtyFourBitImage();
// The stand-in's executable with a CLR runtime header in its headers' data directory: a .NET
// program by its headers, which Windows starts through the .NET runtime, not at its entry.
std::string dotNetImage();
// kelmora.dll with its import of dbghelp.dll renamed to a DLL that exists nowhere: a
// 32-bit DLL by its headers that Windows cannot load.
std::string dllWithMissingImport();
// The first bytes of kelmora.dll: its headers without the sections they describe.
std::string truncatedDll();

// The stand-in's qpc line shows the imported counter scaled by 2.0, the direct one not.
using ::expectScaledCounter;
// The word of the stand-in's plugin-arrival line (the whole output in brackets when there
// is not exactly one such line).
std::string arrivalOf(const std::string& output);

// The stand-in's executable as another build: the first byte of the code at one archive
// site changed in the file. site is set to that site's address.
std::string anotherBuild(unsigned& site);

// The full paths of the running processes whose executable lies in the folder.
std::vector<std::string> processesRunningFrom(const std::string& folder);

} // namespace launchertest

#endif
