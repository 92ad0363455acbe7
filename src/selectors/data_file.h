// The selectors' data files: XML under the root KELMORA, one section element per selector.
#ifndef KELMORA_SELECTORS_DATA_FILE_H
#define KELMORA_SELECTORS_DATA_FILE_H
#include "xml/xml_document.h"

// Reads the file at path into document and enters the first section element of the root.
// False when the file cannot be read or parsed, or the root or the section is missing. The
// path is in wide characters: a data file named in a UTF-8 kelmora.xml may lie outside the
// ANSI code page.
bool enterDataSection(XmlDocument& document, const wchar_t* path, const char* section);

#endif
