// Whole host tables: a plain read into a working copy, and the write-back of the copy in
// one block with the protect, write, restore sequence.
#ifndef KELMORA_SELECTORS_HOST_TABLE_H
#define KELMORA_SELECTORS_HOST_TABLE_H
#include "patch/host.h"

#include <cstddef>

void readHostTable(host::Address address, void* copy, std::size_t size);

// Whether [address, address + size) is committed, readable memory; when it is not, reports
// "<module>: the game's <what> table at ... is not readable memory ..." and gives false, and
// the selector reads and writes nothing (a game without the table where it belongs).
bool hostTableReadable(const char* module, const char* what, host::Address address, std::size_t size);

// Makes [address, address + size) read-write, copies the bytes over it and restores the
// previous protection. False, with nothing written, when the range could not be made writable.
bool writeHostTable(host::Address address, const void* bytes, std::size_t size);

#endif
