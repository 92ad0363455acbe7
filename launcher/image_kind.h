// What kind of Windows image a file on disk is, read from its headers only: enough to
// refuse, before anything is started, a game or a plug-in that can never work.
#ifndef KELMORA_LAUNCHER_IMAGE_KIND_H
#define KELMORA_LAUNCHER_IMAGE_KIND_H

#include <string>

namespace launcher {

enum class ImageKind {
    Missing,        // no such file (or a folder)
    Unreadable,     // exists but cannot be opened
    NotPe,          // not a PE image at all
    Pe64,           // a 64-bit (PE32+) image
    OtherMachine,   // PE32, but not for x86
    Program32,      // a 32-bit x86 program
    Library32,      // a 32-bit x86 DLL
};

ImageKind imageKindOf(const std::string& path);

} // namespace launcher

#endif
