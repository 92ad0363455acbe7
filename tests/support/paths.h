// Where the tests find the build's programs and the source tree, as Windows paths.
#ifndef KELMORA_TESTS_SUPPORT_PATHS_H
#define KELMORA_TESTS_SUPPORT_PATHS_H
#include <string>

namespace testpaths {
std::string buildDir();   // holds standin.exe and kelmora.dll
std::string sourceDir();
std::string standinExe();
std::string pluginDll();
std::string checkerExe();  // kelmora-check.exe
std::string launcherExe(); // kelmora-run.exe
} // namespace testpaths

#endif
