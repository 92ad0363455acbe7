/*
 * Derives each program's path from KELMORA_BUILD_DIR, so the programs must all lie directly in
 * that one folder.
 */
#include "support/paths.h"

namespace testpaths {
std::string buildDir() { return KELMORA_BUILD_DIR; }
std::string sourceDir() { return KELMORA_SOURCE_DIR; }
std::string standinExe() { return buildDir() + "/standin.exe"; }
std::string pluginDll() { return buildDir() + "/kelmora.dll"; }
std::string checkerExe() { return buildDir() + "/kelmora-check.exe"; }
std::string launcherExe() { return buildDir() + "/kelmora-run.exe"; }
} // namespace testpaths
