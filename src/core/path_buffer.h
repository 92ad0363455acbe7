// A path text of fixed capacity, held by value: 260 bytes, at most 259 bytes of text in the
// ANSI code page, always NUL-terminated. The operations rest on the shell path helpers.
#ifndef KELMORA_CORE_PATH_BUFFER_H
#define KELMORA_CORE_PATH_BUFFER_H
#include <cstddef>

class PathBuffer {
public:
    static constexpr std::size_t capacity = 260;
    static constexpr std::size_t maxLength = capacity - 1;

    PathBuffer();
    explicit PathBuffer(const char* text);
    PathBuffer(const PathBuffer& other);
    PathBuffer& operator=(const PathBuffer& other);
    virtual ~PathBuffer();

    // Keeps at most the first 259 bytes; a double-byte character that would not fit whole
    // is dropped whole. nullptr gives the empty text. The text may lie inside this buffer.
    PathBuffer& assign(const char* text);
    PathBuffer& assign(const PathBuffer& other);
    const char* text() const { return text_; }

    // This path and part with exactly one backslash between them (an empty part leaves the
    // path as it is). When what the shell helper would make of them passes 259 bytes the
    // result is the empty text, which names nothing: exists() is false for it and opening it
    // fails.
    PathBuffer join(const char* part) const;
    // Empty text: true. A leading backslash or a colon as second character: false.
    bool isRelative() const;
    // This path without its last component.
    PathBuffer parentFolder() const;
    // Where the last component begins, inside this object's text.
    const char* fileName() const;
    // A file or folder of this name exists.
    bool exists() const;

    // The folder of the process's executable (the game folder), by its long name, or by its
    // short (8.3) name when the long one does not survive the ANSI code page. Empty when the
    // name cannot be had whole or does not fit a path; nameLost, when given, tells whether
    // that was for want of a name in the code page.
    static PathBuffer exeFolder(bool* nameLost = nullptr);
    // A path the file system names in wide characters, as the plug-in's ANSI paths hold it:
    // its long form when that survives the ANSI code page, else its short (8.3) form. Empty,
    // with nameLost set, when neither survives; empty too when it does not fit a path.
    static PathBuffer fromWidePath(const wchar_t* path, bool* nameLost = nullptr);
    // The process's current directory; empty if it cannot be had whole.
    static PathBuffer currentDirectory();
    // The outcome is not reported: callers test what they need.
    static void setCurrentDirectory(const PathBuffer& path);

private:
    char text_[capacity];
};

// base joined with part; empty when base is empty. A folder that cannot be named (a join
// too long, a module name cut) is the empty text, and the empty text joined again would
// name a file relative to the current directory: a file in the wrong place.
inline PathBuffer joinedPath(const PathBuffer& base, const char* part) {
    return base.text()[0] ? base.join(part) : PathBuffer();
}

#endif
