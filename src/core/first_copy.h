// One copy of the plug-in at work per process. The first copy to start claims a marker
// named by the process id, and leaves in it the way to its own log. A later copy, loaded
// from another path into the same game, finds the marker: it says so once, through the
// first copy's console and log (it opens no log.txt of its own), and sets up nothing.
#ifndef KELMORA_CORE_FIRST_COPY_H
#define KELMORA_CORE_FIRST_COPY_H
#include <windows.h>

// At process attach. True for the first copy, which then runs its start-up; false for a
// later one, which has said so when the first copy's log could be reached.
bool claimFirstCopy(HMODULE self);
// At the first copy's detach: its code goes with it, so the way to its log is withdrawn.
// The marker itself stays: the first copy's hooks stay in the game too.
void releaseFirstCopy();

#endif
