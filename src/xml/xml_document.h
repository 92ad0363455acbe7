// The plug-in's XML reader: holds one document as bytes and, in one forward pass, an
// index of element positions. Names, values and texts are cut out and decoded on request.
// No Windows dependency: it also builds with the host compiler.
#ifndef KELMORA_XML_XML_DOCUMENT_H
#define KELMORA_XML_XML_DOCUMENT_H

#include <cstdint>
#include <string>

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads the file at path and parses it; true when read and parsed.
    bool load(const char* path);
    // Parses text (nullptr: an empty document); true when parsed.
    bool setDocument(const char* text = nullptr);

    void resetPosition();
    bool findElement(const char* name);
    bool intoElement();
    bool outOfElement();
    std::string getAttribute(const char* name) const;
    std::string getData() const;

    // The result message of the last load or parse.
    const std::string& errorText() const { return errorText_; }

private:
    std::string errorText_;
};

#endif
