// Whole host tables: a plain read into a working copy, after a look that the memory is
// there. The copy goes back through the module's patch plan (patch/patch_plan.h).
#ifndef KELMORA_SELECTORS_HOST_TABLE_H
#define KELMORA_SELECTORS_HOST_TABLE_H
#include "patch/host.h"

#include <cstddef>

void readHostTable(host::Address address, void* copy, std::size_t size);

// Whether [address, address + size) is committed, readable memory; when it is not, reports
// "<module>: the game's <what> table at ... is not readable memory ..." and gives false, and
// the selector reads and writes nothing (a game without the table where it belongs).
bool hostTableReadable(const char* module, const char* what, host::Address address, std::size_t size);

#endif
