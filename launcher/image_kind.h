// What kind of Windows image a file on disk is, read from its headers only: enough to
// refuse, before anything is started, a game or a plug-in that can never work. The reading
// is the one of tools/executable_file.h.
#ifndef KELMORA_LAUNCHER_IMAGE_KIND_H
#define KELMORA_LAUNCHER_IMAGE_KIND_H

#include "tools/executable_file.h"

namespace launcher {

using ::ImageKind;
using ::imageKindOf;

} // namespace launcher

#endif
