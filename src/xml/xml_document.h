// The plug-in's XML reader: holds one document as bytes and, in one forward pass, an
// index of element positions. Names, values and texts are cut out and decoded on request.
// No Windows dependency: it also builds with the host compiler.
#ifndef KELMORA_XML_XML_DOCUMENT_H
#define KELMORA_XML_XML_DOCUMENT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads the file at path and parses it; true when read and parsed. A file that yields
    // fewer bytes than its size is parsed as far as it was read ("R of N bytes").
    bool load(const char* path);
#ifdef _WIN32
    // The same for a path in wide characters, which may name what the ANSI code page cannot.
    bool load(const wchar_t* path);
#endif
    // Parses text (nullptr: an empty document); true when parsed.
    bool setDocument(const char* text = nullptr);

    void resetPosition();
    bool findElement(const char* name);
    bool intoElement();
    bool outOfElement();
    std::string getAttribute(const char* name) const;
    std::string getData() const;

    // The largest file load reads: a larger one fails at once, unread, with "File too large"
    // (a text this size could not be held or indexed).
    static std::uint64_t largestFile();

    // The result message of the last load or parse.
    const std::string& errorText() const { return errorText_; }
    // How far the last load or parse came, beside its message: a file not read, a text read
    // that does not parse, or a document.
    enum class Stage { NotRead, NotParsed, Parsed };
    Stage stage() const { return stage_; }
    // The offsets in the text that the message names ("at offset N"), in the message's order:
    // the first is where the parse stopped. Empty when the message names none.
    const std::vector<std::int32_t>& errorPlaces() const { return errorPlaces_; }
    // The document's bytes, up to its first NUL.
    const std::string& text() const { return text_; }

private:
    // One element's place in the text; record 0 stands for the document itself.
    struct ElementRecord {
        std::int32_t start;       // offset of the '<' of the start tag
        std::int32_t length;      // from that '<' through the end tag's '>'
        std::uint32_t tagLengths; // start-tag length (low 22 bits), end-tag length (high 10)
        std::int32_t parent;
        std::int32_t firstChild;
        std::int32_t nextSibling;
        std::int32_t previousSibling;  // of the first child: the last child
    };

    static constexpr int kSegmentShift = 16;
    static constexpr std::int32_t kSegmentRecords = 1 << kSegmentShift;

    ElementRecord& record(std::int32_t index);
    const ElementRecord& record(std::int32_t index) const;
    // Grows the store towards n records (0: by half of the records in use).
    void growStore(std::int32_t n = 0);
    // The next free record, cleared; grows the store first when it is full.
    std::int32_t takeIndex();
    bool parse();
    // Reads and parses the file just opened (nullptr: it could not be opened, errno says why).
    bool loadOpened(std::FILE* file);
    // Reads the file into the text and sets the size message; false, with the message, when
    // it cannot be opened, cannot seek or is too large to be a text. Closes the file.
    bool readFile(std::FILE* opened);
    // Leaves an empty document with the error text "Out of memory"; false.
    bool failOutOfMemory();

    std::string text_;
    std::string errorText_;
    Stage stage_ = Stage::NotRead;
    std::vector<std::int32_t> errorPlaces_;
    std::int32_t parent_ = 0;
    std::int32_t current_ = 0;
    std::int32_t child_ = 0;
    std::int32_t nextFreeIndex_ = 1;
    // Segment s holds records s * kSegmentRecords onwards; every segment but the last is full.
    std::vector<std::unique_ptr<ElementRecord[]>> segments_;
    std::int32_t capacity_ = 0;
};

#endif
