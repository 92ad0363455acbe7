// The selectors' data files: each is loaded by the selector itself, in the checker's blank
// copy of the host's memory, and the report says what it set there, what it logged, and
// what of the file it passes over.
#ifndef KELMORA_CHECKER_DATA_FILES_H
#define KELMORA_CHECKER_DATA_FILES_H

#include "check_context.h"

#include <string>

// place: where the path comes from (the module's entry in kelmora.xml).
// The path in wide characters: a UTF-8 kelmora.xml may name a file outside the ANSI code
// page, which the plug-in opens by its wide name; the report shows its ANSI form.
void checkStadiumFile(CheckContext& context, const std::wstring& path, int depth);
void checkMusicFile(CheckContext& context, const std::wstring& path, int depth);
void checkExhibitionFile(CheckContext& context, const std::wstring& path, int depth);

#endif
