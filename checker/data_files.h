// The selectors' data files: each is loaded by the selector itself, in the checker's blank
// copy of the host's memory, and the report says what it set there, what it logged, and
// what of the file it passes over.
#ifndef KELMORA_CHECKER_DATA_FILES_H
#define KELMORA_CHECKER_DATA_FILES_H

#include "check_context.h"

#include <string>

struct KelmoraModule;

// The data file of the module (one that takes a data file), run through its selector. The
// path in wide characters: a UTF-8 kelmora.xml may name a file outside the ANSI code page,
// which the plug-in opens by its wide name; the report shows its ANSI form.
void checkDataFile(CheckContext& context, const KelmoraModule& module, const std::wstring& path, int depth);

#endif
