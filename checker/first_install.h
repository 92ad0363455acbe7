// A first install: the package brings kelmora.xml and the data files as samples in
// kelmora\samples, so that unpacking a newer package never replaces the player's own.
#ifndef KELMORA_CHECKER_FIRST_INSTALL_H
#define KELMORA_CHECKER_FIRST_INSTALL_H

#include "check_context.h"

// The samples' file names, as the sample kelmora.xml names the data files.
extern const char* const sampleFiles[4];

// When kelmora\kelmora.xml does not exist, copies every sample into the plug-in folder
// whose name is not taken there yet; replaces no file. Reports what it made.
void makeConfigurationFromSamples(CheckContext& context);

#endif
