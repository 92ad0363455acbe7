// Random XML documents within the syntax that both the plug-in's reader and a conforming
// XML parser accept and read alike: elements, quoted attribute values, text, the five
// predefined entities, numeric references, comments, CDATA sections, processing
// instructions, an XML declaration and a document type declaration.
//
// Kept out on purpose, because the reader's rules differ there: unquoted values, &nbsp;
// and other undeclared entities, literal tab, CR or LF in attribute values (normalised by
// XML), literal CR in text, a literal '>' in text (the reader splits text tokens there),
// references the reader does not decode (&#0;, a sign or another non-digit among the digits,
// code points above 0xFFFF), a comment whose text begins with '>' (the reader takes
// "<!-->" as a whole comment), duplicate attributes and default attributes from a DTD.
#ifndef KELMORA_NATIVE_XML_DOCUMENT_GENERATOR_H
#define KELMORA_NATIVE_XML_DOCUMENT_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class XmlDocumentGenerator {
public:
    explicit XmlDocumentGenerator(uint32_t seed) : random_(seed) {}

    struct Document {
        std::string text;
        size_t rootStart = 0;  // offset of the root's '<'
        size_t rootEnd = 0;    // offset one past the root's last '>'
    };

    Document next();

    // Every element name the generator uses, for searches that must fail.
    static const std::vector<std::string>& elementNames();

private:
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

    void element(std::string& out, int depth, bool isRoot);
    void attributes(std::string& out);
    void text(std::string& out, bool whitespaceOnly);
    void attributeValue(std::string& out, char quote);
    void reference(std::string& out);
    void comment(std::string& out);
    void processingInstruction(std::string& out);
    void cdata(std::string& out);
    void misc(std::string& out);

    std::mt19937 random_;
    std::string rootName_;
};

#endif
