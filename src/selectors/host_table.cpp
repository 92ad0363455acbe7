#include "selectors/host_table.h"

#include <windows.h>

#include <cstring>

void readHostTable(host::Address address, void* copy, std::size_t size) {
    std::memcpy(copy, reinterpret_cast<const void*>(address), size);
}

bool writeHostTable(host::Address address, const void* bytes, std::size_t size) {
    void* target = reinterpret_cast<void*>(address);
    DWORD previous = 0;
    if (!VirtualProtect(target, size, PAGE_READWRITE, &previous)) return false;
    std::memcpy(target, bytes, size);
    DWORD ignored = 0;
    VirtualProtect(target, size, previous, &ignored);
    return true;
}
