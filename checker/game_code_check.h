// The game's code, as its executable on disk holds it, against what each patching module
// expects at its sites: one verdict line per module and executable.
#ifndef KELMORA_CHECKER_GAME_CODE_CHECK_H
#define KELMORA_CHECKER_GAME_CODE_CHECK_H

#include "check_context.h"

#include <string>

// executable: the file named by --exe, or empty to take the executables of the game folder
// that hold the game's code. A module that is enabled and would refuse is a problem.
void checkGameCode(CheckContext& context, const std::string& executable);

#endif
