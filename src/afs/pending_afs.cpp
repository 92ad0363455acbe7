// PENDING: replaced by the archive patching implementation.
#include "afs/afs_hooks.h"
void installAfsHooks(const PatchFolderList*) {}
