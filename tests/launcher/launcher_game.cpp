#include "launcher_game.h"

#include "patch/host.h"
#include "afs/afs_hooks.h"
#include "patch/host_code.h"
#include "patch/patch_plan.h"
#include "speed/speed_adjust.h"
#include "support/paths.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace launchertest {
namespace {

// Size may be at most 4. The value starts at zero, so a two-byte field such as 64 86 reads as
// 0x8664.
std::uint32_t readField(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    if (at + size > bytes.size()) throw std::runtime_error("image too short");
    std::memcpy(&value, bytes.data() + at, size);
    return value;
}

void writeField(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t size) {
    std::memcpy(&bytes[at], &value, size);
}

// The length stays the same, so an offset found in the lowered copy is valid in the original.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

LauncherGame::LauncherGame(const std::string& name) : GameFolder(name) {
    std::filesystem::copy_file(testpaths::launcherExe(), pathOf("kelmora-run.exe"));
}

void LauncherGame::addThreadProbe() const {
    for (const char* file : {"thread-probe.exe", "thread-probe-dll.dll"})
        std::filesystem::copy_file(testpaths::buildDir() + "\\" + file, pathOf(file));
}

std::string threadProbeWithMissingDll() {
    std::string image = fileBytes(testpaths::buildDir() + "\\thread-probe.exe");
    const std::size_t at = image.find("thread-probe-dll.dll");
    if (at == std::string::npos) throw std::runtime_error("thread-probe.exe names no thread-probe-dll.dll");
    image.replace(at, 20, "thread-probe-dlx.dll");
    return image;
}

std::vector<std::vector<std::string>> probeRows(const std::string& output) { return rowsOf(output, "probe"); }

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the machine and the magic change; the remaining headers keep their 32-bit layout, so the
// image serves for header checks, not for running.
std::string sixtyFourBitImage() {
    std::string image = fileBytes(testpaths::standinExe());
    const std::size_t pe = readField(image, 0x3C, 4);
    writeField(image, pe + 4, IMAGE_FILE_MACHINE_AMD64, 2);
    writeField(image, pe + 4 + sizeof(IMAGE_FILE_HEADER), IMAGE_NT_OPTIONAL_HDR64_MAGIC, 2);
    return image;
}

std::string dotNetImage() {
    std::string image = fileBytes(testpaths::standinExe());
    const std::size_t optional = readField(image, 0x3C, 4) + 4 + sizeof(IMAGE_FILE_HEADER);
    if (readField(image, optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), 4) <=
        IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR)
        throw std::runtime_error("standin.exe has no room for a CLR runtime header");
    // The header's place: the start of the first section, as a linker of .NET programs puts it.
    const std::size_t directory = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                                  IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR * sizeof(IMAGE_DATA_DIRECTORY);
    writeField(image, directory, 0x1000, 4);
    writeField(image, directory + 4, 72, 4);
    return image;
}

std::string dllWithMissingImport() {
    std::string image = fileBytes(testpaths::pluginDll());
    const std::string lower = lowerCase(image);
    std::size_t replaced = 0;
    // The new name has the same 11 characters, so nothing after it moves.
    for (std::size_t at = lower.find("dbghelp.dll"); at != std::string::npos;
         at = lower.find("dbghelp.dll", at + 1), ++replaced)
        image.replace(at, 11, "kelmnot.dll");
    if (replaced == 0) throw std::runtime_error("kelmora.dll names no dbghelp.dll");
    return image;
}

std::string anotherBuild(unsigned& site) {
    std::string image = fileBytes(testpaths::standinExe());
    // A site whose code has no open byte and is found once in the file: its place there.
    for (const PatchPlace& place : archivePlan()) {
        const host::SiteCode code{place.address, place.code};
        const CodePattern pattern(code.code);
        std::string bytes;
        for (std::size_t i = 0; i < pattern.length() && !pattern.isOpen(i); ++i)
            bytes += static_cast<char>(pattern.byte(i));
        if (bytes.size() != pattern.length() || bytes.size() < 5) continue;
        const std::size_t at = image.find(bytes);
        if (at == std::string::npos || image.find(bytes, at + 1) != std::string::npos) continue;
        image[at] = static_cast<char>(image[at] ^ 0x01);
        site = code.site;
        return image;
    }
    throw std::runtime_error("no archive site found once in standin.exe");
}

std::string truncatedDll() { return fileBytes(testpaths::pluginDll()).substr(0, 4096); }

std::string arrivalOf(const std::string& output) {
    const auto rows = rowsOf(output, "plugin-arrival");
    // Anything but one row with one field returns the whole output in brackets, so a failed
    // comparison shows it.
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "(" + output + ")";
}

std::vector<std::string> processesRunningFrom(const std::string& folder) {
    std::vector<std::string> found;
    // The closing backslash keeps a folder named game from matching game2.
    const std::string prefix = lowerCase(folder + "\\");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no process snapshot");
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        // Processes that cannot be opened are passed over.
        if (!process) continue;
        char path[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        if (QueryFullProcessImageNameA(process, 0, path, &length) &&
            lowerCase(path).compare(0, prefix.size(), prefix) == 0)
            found.push_back(path);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

} // namespace launchertest
