// "sites": the bytes now at every hook site of the host image, one line per site:
// address, length and bytes, tab-separated (for HOST_LOAD_AFS_SITE, its address as "0x" and
// upper-case digits, then "7" and "89 34 9D 60 18 A2 01").
#include "command.h"
#include "host_image.h"

#include <cstdint>
#include <cstdio>

namespace {

int printSites(const standin::Arguments&) {
    for (const standin::HookSite& site : standin::hookSites()) {
        std::printf("0x%X\t%u\t", site.address, site.length);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(site.address);
        for (std::uint32_t i = 0; i < site.length; ++i) std::printf(i ? " %02X" : "%02X", bytes[i]);
        std::printf("\n");
    }
    return 0;
}

const standin::CommandRegistration sitesCommand(
    {"sites", 0, printSites, "sites                 the bytes at every hook site of the host image"});

} // namespace
