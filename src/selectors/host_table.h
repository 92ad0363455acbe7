// Whole host tables: a plain read into a working copy, and the write-back of the copy in
// one block with the protect, write, restore sequence.
#ifndef KELMORA_SELECTORS_HOST_TABLE_H
#define KELMORA_SELECTORS_HOST_TABLE_H
#include "patch/host.h"

#include <cstddef>

void readHostTable(host::Address address, void* copy, std::size_t size);

// Makes [address, address + size) read-write, copies the bytes over it and restores the
// previous protection. False, with nothing written, when the range could not be made writable.
bool writeHostTable(host::Address address, const void* bytes, std::size_t size);

#endif
