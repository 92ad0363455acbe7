/*
 * Copies a table out of the running game's memory and tests beforehand that its range can be read.
 * The copy itself checks nothing, so a caller has to ask hostTableReadable first.
 */
#include "selectors/host_table.h"

#include "core/debug_log.h"
#include "patch/host_code.h"

#include <windows.h>

#include <cstring>

void readHostTable(host::Address address, void* copy, std::size_t size) {
    std::memcpy(copy, reinterpret_cast<const void*>(address), size);
}

bool hostTableReadable(const char* module, const char* what, host::Address address, std::size_t size) {
    if (isReadableHostRange(address, size)) return true;
    DebugLog("%s: the game's %s table at 0x%X (%u bytes) is not readable memory, nothing is read or written\n",
             module, what, static_cast<unsigned>(address), static_cast<unsigned>(size));
    return false;
}
