#include "core/path_buffer.h"

#include "core/ansi_text.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Wide-character paths may reach the system's own limit, far beyond a path text.
constexpr DWORD wideCapacity = 32768;

// Bytes of text that fit in maxLength without splitting a double-byte character. Lead
// bytes can only be recognised walking forward from the start.
std::size_t fittingLength(const char* text, std::size_t length) {
    if (length <= PathBuffer::maxLength) return length;
    std::size_t kept = 0;
    while (kept < PathBuffer::maxLength) {
        const bool pair = IsDBCSLeadByte(static_cast<BYTE>(text[kept])) && kept + 1 < length;
        const std::size_t width = pair ? 2 : 1;
        if (kept + width > PathBuffer::maxLength) break;
        kept += width;
    }
    return kept;
}

// Whether the text's last character is a backslash: the second byte of a double-byte
// character may have the backslash's value without being one.
bool endsWithBackslash(const char* text, std::size_t length) {
    if (length == 0) return false;
    const char* last = CharPrevA(text, text + length);
    return last == text + length - 1 && *last == '\\';
}

// The length of what PathAppendA makes of path and part: it drops the part's leading
// backslashes (unless the part is a network path) and writes a backslash between the two
// only where the path does not end in one.
std::size_t appendedLength(const char* path, const char* part) {
    if (!PathIsUNCA(part))
        while (*part == '\\') ++part;
    const std::size_t pathLength = std::strlen(path);
    const std::size_t partLength = std::strlen(part);
    const bool separator = pathLength > 0 && partLength > 0 && !endsWithBackslash(path, pathLength);
    return pathLength + (separator ? 1 : 0) + partLength;
}

} // namespace

PathBuffer::PathBuffer() { text_[0] = '\0'; }

PathBuffer::PathBuffer(const char* text) {
    text_[0] = '\0';
    assign(text);
}

PathBuffer::PathBuffer(const PathBuffer& other) {
    text_[0] = '\0';
    assign(other);
}

PathBuffer& PathBuffer::operator=(const PathBuffer& other) { return assign(other); }

PathBuffer::~PathBuffer() { std::memset(text_, 0, sizeof text_); }

PathBuffer& PathBuffer::assign(const char* text) {
    if (!text) {
        text_[0] = '\0';
        return *this;
    }
    const std::size_t length = fittingLength(text, std::strlen(text));
    std::memmove(text_, text, length);
    text_[length] = '\0';
    return *this;
}

PathBuffer& PathBuffer::assign(const PathBuffer& other) {
    if (&other != this) std::memcpy(text_, other.text_, sizeof text_);
    return *this;
}

PathBuffer PathBuffer::join(const char* part) const {
    PathBuffer result(*this);
    if (!part || *part == '\0') return result;
    // PathAppendA trusts its buffer to hold the result: it is called only when the
    // joined text is sure to fit.
    static_assert(capacity == MAX_PATH, "the shell path helpers work on MAX_PATH buffers");
    if (appendedLength(text_, part) > maxLength || !PathAppendA(result.text_, part)) {
        result.text_[0] = '\0';
    }
    result.text_[maxLength] = '\0';
    return result;
}

bool PathBuffer::isRelative() const { return PathIsRelativeA(text_) != FALSE; }

PathBuffer PathBuffer::parentFolder() const {
    PathBuffer result(*this);
    PathRemoveFileSpecA(result.text_);
    return result;
}

const char* PathBuffer::fileName() const { return PathFindFileNameA(text_); }

bool PathBuffer::exists() const { return PathFileExistsA(text_) != FALSE; }

PathBuffer PathBuffer::exeFolder(bool* nameLost) {
    if (nameLost) *nameLost = false;
    // The wide name first: the ANSI one of a folder the code page cannot hold comes back
    // with '?' in it and names nothing.
    std::unique_ptr<wchar_t[]> module(new (std::nothrow) wchar_t[wideCapacity]);
    if (!module) return PathBuffer();
    const DWORD length = GetModuleFileNameW(nullptr, module.get(), wideCapacity);
    // A name cut at the buffer's end would give a wrong folder.
    if (length == 0 || length >= wideCapacity) return PathBuffer();
    const PathBuffer file = fromWidePath(module.get(), nameLost);
    return file.text()[0] ? file.parentFolder() : PathBuffer();
}

PathBuffer PathBuffer::fromWidePath(const wchar_t* path, bool* nameLost) {
    if (nameLost) *nameLost = false;
    std::string ansi = ansiText(path);
    if (!survivesAnsiCodePage(path, ansi)) {
        // The short (8.3) form, whose names the system makes of ASCII characters.
        std::unique_ptr<wchar_t[]> shortForm(new (std::nothrow) wchar_t[wideCapacity]);
        const DWORD shortLength = shortForm ? GetShortPathNameW(path, shortForm.get(), wideCapacity) : 0;
        ansi = shortLength != 0 && shortLength < wideCapacity ? ansiText(shortForm.get()) : std::string();
        if (!survivesAnsiCodePage(shortForm.get(), ansi) || ansi.size() > maxLength) {
            if (nameLost) *nameLost = true;
            return PathBuffer();
        }
    }
    if (ansi.size() > maxLength) return PathBuffer();
    return PathBuffer(ansi.c_str());
}

PathBuffer PathBuffer::currentDirectory() {
    char directory[capacity + 1] = {};
    const DWORD length = GetCurrentDirectoryA(capacity, directory);
    if (length == 0 || length >= capacity) return PathBuffer();
    return PathBuffer(directory);
}

void PathBuffer::setCurrentDirectory(const PathBuffer& path) { SetCurrentDirectoryA(path.text_); }
