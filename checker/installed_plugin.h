// kelmora.dll beside the game against this checker: an upgrade unpacked while the game ran
// replaces everything but the DLL the game holds loaded, and the game goes on starting the
// old one.
#ifndef KELMORA_CHECKER_INSTALLED_PLUGIN_H
#define KELMORA_CHECKER_INSTALLED_PLUGIN_H

#include "check_context.h"

#include <string>

// The version in the file's version resource ("1.4.0.0"); empty when it has none.
std::string fileVersionOf(const std::wstring& path);

// A warning naming both versions when kelmora.dll in the game folder is not of this
// checker's version; nothing when they agree or there is no kelmora.dll.
void checkInstalledPlugin(CheckContext& context);

#endif
