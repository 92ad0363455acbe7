// Executables whose layout the system loader refuses or maps with nothing at the game's
// places, made from a program's bytes (the stand-in's, say) by changing its section table.
#ifndef KELMORA_TESTS_SUPPORT_REFUSED_LAYOUTS_H
#define KELMORA_TESTS_SUPPORT_REFUSED_LAYOUTS_H

#include <string>

// The image with its last section moved by 512 bytes: its address is no multiple of the
// section alignment, and Windows refuses to load the file.
std::string withMisalignedSection(std::string image);
// The image with no sections: Windows maps its headers alone.
std::string withoutSections(std::string image);

#endif
