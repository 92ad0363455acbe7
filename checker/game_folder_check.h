// The whole check of a game folder: kelmora.xml as start-up reads it, then every module in
// start-up order with what it will do: its data file, its patch folders and the archives
// they patch, its ratio.
#ifndef KELMORA_CHECKER_GAME_FOLDER_CHECK_H
#define KELMORA_CHECKER_GAME_FOLDER_CHECK_H

#include "check_context.h"

void checkGameFolder(CheckContext& context);

#endif
