#include "selectors/host_table.h"

#include "patch/host_patcher.h"

#include <windows.h>

#include <cstring>

void readHostTable(host::Address address, void* copy, std::size_t size) {
    std::memcpy(copy, reinterpret_cast<const void*>(address), size);
}

bool writeHostTable(host::Address address, const void* bytes, std::size_t size) {
    // The primitives' protect, write, restore: every page of the table gets its own
    // protection back, not the first page's.
    return HostPatcher::writeBytes(address, bytes, static_cast<std::uint32_t>(size));
}
