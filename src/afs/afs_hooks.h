// Archive read redirection: keeps the patch-folder list and plants the ten archive hooks.
#ifndef KELMORA_AFS_AFS_HOOKS_H
#define KELMORA_AFS_AFS_HOOKS_H
#include "afs/afs_patch_table.h"

#include <memory>

struct SiteMismatch;

// folders: the PatchFolder texts in configuration order, not resolved. The list must live
// until the process ends. The ten sites are compared with the game's code first: when one
// differs, nothing is written (no hook, and the list is not kept), refused (if given) names
// the first that differs, and the result is false.
bool installAfsHooks(const PatchFolderList* folders, SiteMismatch* refused = nullptr);
// The same, the list owned by the archive patching from then on (freed when nothing was
// written).
bool installAfsHooks(std::unique_ptr<PatchFolderList> folders, SiteMismatch* refused = nullptr);

#endif
