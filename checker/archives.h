// The game's archives in img and what the patch folders replace in each, by the plug-in's
// own patch table; the files the folder scan passes over, and why.
#ifndef KELMORA_CHECKER_ARCHIVES_H
#define KELMORA_CHECKER_ARCHIVES_H

#include "afs/afs_patch_table.h"
#include "check_context.h"

void checkArchives(CheckContext& context, const PatchFolderList& folders, int depth);

#endif
