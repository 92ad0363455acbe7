// Archive read redirection: keeps the patch-folder list and plants the ten archive hooks.
#ifndef KELMORA_AFS_AFS_HOOKS_H
#define KELMORA_AFS_AFS_HOOKS_H
#include "afs/afs_patch_table.h"

#include <memory>

struct KelmoraModule;
struct PatchPlan;
struct PlanResult;

// The module: its record in the module list.
extern const KelmoraModule afsPatchModule;

// The module's patch plan: its ten hook sites, in the order they are written.
const PatchPlan& archivePlan();

// folders: the PatchFolder texts in configuration order, not resolved. The list must live
// until the process ends. Applies the plan (patch/patch_plan.h): when a site differs or a
// write fails, nothing is left written (no hook, and the list is not kept), result (if given)
// says why, and the answer is false.
bool installAfsHooks(const PatchFolderList* folders, PlanResult* result = nullptr);
// The same, the list owned by the archive patching from then on (freed when nothing was
// written).
bool installAfsHooks(std::unique_ptr<PatchFolderList> folders, PlanResult* result = nullptr);

#endif
