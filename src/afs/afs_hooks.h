// Archive read redirection: keeps the patch-folder list and plants the ten archive hooks.
#ifndef KELMORA_AFS_AFS_HOOKS_H
#define KELMORA_AFS_AFS_HOOKS_H
#include <string>
#include <vector>

using PatchFolderList = std::vector<std::string>;

// folders: the PatchFolder texts in configuration order, not resolved. The list must live
// until the process ends.
void installAfsHooks(const PatchFolderList* folders);

#endif
