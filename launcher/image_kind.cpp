/*
 * Tells what kind of PE image a file is from two small reads: the DOS header, then the block of
 * headers it points to. The tests run from the general to the particular and the first one that
 * decides returns, so their order matters. ReadOnlyFile keeps the handle open for the reads and
 * closes it on every return.
 */
#include "image_kind.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace launcher {
namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~ReadOnlyFile() {
        if (isOpen()) CloseHandle(handle_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Reads exactly size bytes at offset; false if the file is shorter.
    bool readAt(std::uint32_t offset, void* buffer, DWORD size) const {
        // The offset in OVERLAPPED makes ReadFile start there, so no separate seek is needed.
        OVERLAPPED position{};
        position.Offset = offset;
        DWORD got = 0;
        return ReadFile(handle_, buffer, size, &got, &position) && got == size;
    }

private:
    HANDLE handle_;
};

} // namespace

ImageKind imageKindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Folders have attributes as well, so they need a test of their own.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ImageKind::Missing;
    ReadOnlyFile file(path);
    if (!file.isOpen()) return ImageKind::Unreadable;

    IMAGE_DOS_HEADER dos{};
    // e_lfanew is signed: a negative value would turn into a huge offset in the cast below.
    if (!file.readAt(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        dos.e_lfanew <= 0)
        return ImageKind::NotPe;
    // The PE signature, the file header and the optional header's magic follow each other.
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    WORD magic = 0;
    // 4 + 20 + 2 = 26 bytes; a file that ends inside them is NotPe.
    std::uint8_t raw[sizeof signature + sizeof header + sizeof magic];
    if (!file.readAt(static_cast<std::uint32_t>(dos.e_lfanew), raw, sizeof raw)) return ImageKind::NotPe;
    std::memcpy(&signature, raw, sizeof signature);
    std::memcpy(&header, raw + sizeof signature, sizeof header);
    std::memcpy(&magic, raw + sizeof signature + sizeof header, sizeof magic);
    if (signature != IMAGE_NT_SIGNATURE) return ImageKind::NotPe;

    // The magic decides before Machine is looked at, so a PE32+ image is Pe64 for whatever
    // processor it was built.
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) return ImageKind::Pe64;
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return ImageKind::NotPe;
    if (header.Machine != IMAGE_FILE_MACHINE_I386) return ImageKind::OtherMachine;
    return (header.Characteristics & IMAGE_FILE_DLL) ? ImageKind::Library32 : ImageKind::Program32;
}

} // namespace launcher
