// Paths of the archive code, built by joins in which every step must succeed.
#ifndef KELMORA_AFS_AFS_PATHS_H
#define KELMORA_AFS_AFS_PATHS_H
#include "core/path_buffer.h"

namespace afs {

using ::joinedPath;

} // namespace afs

#endif
