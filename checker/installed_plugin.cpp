/*
 * Reads the four-part version out of a DLL's version resource and compares it, as text, with the
 * one this checker carries. When they differ, one warning goes to the report, worded by whether a
 * version could be read at all.
 */
#include "installed_plugin.h"

#include "core/ansi_text.h"
#include "kelmora_version.h"

#include <windows.h>

#include <vector>

std::string fileVersionOf(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
    // This will point into block rather than own a copy, so block has to outlive the formatting
    // below.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof *fixed || fixed->dwSignature != 0xFEEF04BD)
        return {};
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

void checkInstalledPlugin(CheckContext& context) {
    const std::string path = context.gameFolder.join("kelmora.dll").text();
    // An absent file must leave here: fileVersionOf returns empty for it too, and the warning
    // would then call it an old build.
    if (!isFile(path)) return;
    const std::string version = fileVersionOf(wideText(path.c_str()));
    if (version == KELMORA_VERSION_TEXT) return;
    // Builds before the version resource came all say 1.3.1.2 in their log.
    const std::string installed =
        version.empty() ? "carries no version, so it is 1.3.1.2 or older," : "is version " + version + ",";
    context.report.warning(Place(path), installed + " but this kelmora-check is " KELMORA_VERSION_TEXT
                                        ": the game starts that kelmora.dll, and this check describes " KELMORA_VERSION_TEXT
                                        " (an upgrade unpacked while the game ran leaves the old kelmora.dll in place): "
                                        "close the game and unpack the zip again");
}
