// Paths of the archive code, built by joins in which every step must succeed.
#ifndef KELMORA_AFS_AFS_PATHS_H
#define KELMORA_AFS_AFS_PATHS_H
#include "core/path_buffer.h"

namespace afs {

// base joined with part; empty when base is empty. A join too long for a path gives the
// empty text, and the empty text joined again would name a file relative to the current
// directory: a patch folder or archive in the wrong place.
inline PathBuffer joinedPath(const PathBuffer& base, const char* part) {
    return base.text()[0] ? base.join(part) : PathBuffer();
}

} // namespace afs

#endif
