// The game's executable on disk compared with the code the plug-in expects: the file is read
// as the loader maps it (tools/executable_file.h), and each module's patch plan is looked at
// there as the plug-in looks at it in memory before it writes (patch/patch_plan.h). Shared
// by kelmora-check and kelmora-run.
#ifndef KELMORA_TOOLS_EXECUTABLE_CHECK_H
#define KELMORA_TOOLS_EXECUTABLE_CHECK_H

#include "startup/kelmora_modules.h"
#include "patch/host_code.h"

#include <string>
#include <vector>

// One patching module against one executable file.
struct ModuleCodeVerdict {
    const KelmoraModule* module = nullptr;
    bool matches = false;
    SiteMismatch mismatch;   // when not: the first site that differs
    std::string reason;      // when not: why, in words (a site the file holds no code for, too)

    // "AFSPatch: the game's code is the build kelmora is made for", or
    // "AFSPatch: <reason>; kelmora will patch nothing of this module".
    std::string line() const;
    // The module's places in the game's code that kelmora does not know in full, which are
    // only looked at for another program's jump or call: "<module>: 0x... and 0x... compared
    // only this far: ..."; empty for a module without such places.
    std::string lookedAtOnly() const;
    // Those places, in the module's order.
    std::vector<host::Address> lookedAtOnlyPlaces() const;
};

struct ExecutableVerdict {
    // False when the file cannot be compared at all: it cannot be opened, is not a PE32
    // image or is truncated; problem then says which.
    bool comparable = false;
    std::string problem;
    std::vector<ModuleCodeVerdict> modules;  // one per patching module, when comparable
    GameVerdict judged;                      // every module's verdict, as start-up reaches it

    bool allMatch() const;
};

ExecutableVerdict checkExecutableFile(const std::string& path);

// The names of the .exe files directly in folder, sorted.
std::vector<std::string> executableFilesIn(const std::string& folder);
// The .exe files directly in folder (sorted by name) whose sections hold bytes at the
// addresses of the game's code: the game's executable in any of its builds, and no other
// program (one that only reserves the game's addresses, as kelmora-check does, holds none).
std::vector<std::string> findGameExecutables(const std::string& folder);

#endif
