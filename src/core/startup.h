// Start-up of the plug-in, run once on process attach: reads kelmora.xml, applies the
// Console and Log options, prints the banner and sets up every enabled module in a fixed
// order, whatever their order in the file. No module's failure stops the ones after it.
#ifndef KELMORA_CORE_STARTUP_H
#define KELMORA_CORE_STARTUP_H
#include <cstddef>
#include <string>

extern const char* const kelmoraVersion;

void runStartup();


#endif
