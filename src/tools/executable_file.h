// An executable file read as the system loader maps it: what kind of image it is, and the
// bytes its loaded image would hold at a host address. The one reader of executable files
// of the plug-in's tools (the checker, the launcher).
//
// The loader's layout, followed here:
//  - the headers are mapped at the image base, SizeOfHeaders bytes of the file from 0;
//  - each section at its virtual address, in the order of the section table (a section that
//    overlaps an earlier one replaces its bytes there), with the file's bytes from the raw
//    data pointer rounded down to a multiple of 512, no more of them than the virtual size
//    (or the raw size, when the virtual size is 0), and zeros after them up to the virtual
//    size rounded up to the section alignment.
#ifndef KELMORA_TOOLS_EXECUTABLE_FILE_H
#define KELMORA_TOOLS_EXECUTABLE_FILE_H

#include "patch/host.h"
#include "patch/image_extent.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

enum class ImageKind {
    Missing,        // no such file (or a folder)
    Unreadable,     // exists but cannot be opened
    NotPe,          // not a PE image at all
    Pe64,           // a 64-bit (PE32+) image
    OtherMachine,   // PE32, but not for x86
    Program32,      // a 32-bit x86 program
    DotNetProgram,  // a 32-bit program with a CLR runtime header: Windows starts it through
                    // the .NET runtime, not at its entry point
    Library32,      // a 32-bit x86 DLL
};

// What kind of image the file is, from its headers only.
ImageKind imageKindOf(const std::string& path);

class ExecutableFile {
public:
    explicit ExecutableFile(const std::string& path);

    // Reads the headers of a PE32 image for 32-bit x86; false with problem() set when the
    // file is none or is cut short ("is not a PE32 image (no MZ header)", "is truncated: ...").
    bool open();
    const std::string& problem() const { return problem_; }
    // The problem is one for which Windows refuses to load the file (a section off its
    // alignment, more sections than it takes): no program of this file can be started.
    bool windowsRefuses() const { return windowsRefuses_; }
    // Where the loader would map the image (its preferred base and size).
    const ImageExtent& image() const { return image_; }

    // The bytes the loaded image holds at [address, address + length). False, with why set,
    // where the image holds nothing from the file: outside every mapped part, or in the zeros
    // after a section's file bytes (zeroFilled, if given, tells that case).
    bool readImage(host::Address address, std::uint8_t* bytes, std::size_t length, std::string* why,
                   bool* zeroFilled = nullptr);
    // The loaded image holds a byte of the file at address.
    bool holdsFileBytes(host::Address address);
    // Where in the file the loaded image takes its byte at address from; false where it holds
    // none of the file's bytes.
    bool fileOffsetOf(host::Address address, std::uint64_t* offset) const;

private:
    // A part of the loaded image: [begin, end) relative to the base, from the file at
    // fileOffset, or zeros.
    struct Part {
        std::uint64_t begin;
        std::uint64_t end;
        std::uint64_t fileOffset;
        bool zeros;
    };
    const Part* partAt(std::uint64_t relative) const;
    bool fail(const std::string& problem);
    bool readAt(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& bytes);

    std::ifstream file_;
    std::uint64_t size_ = 0;
    ImageExtent image_;
    std::vector<Part> parts_;  // in the loader's order: a later part wins where parts overlap
    std::string problem_;
    bool windowsRefuses_ = false;
};

#endif
