/*
 * Sets up game folders for the checker's tests, runs kelmora-check.exe in them and turns its
 * output into lines that can be compared whole. The builder functions return file contents as
 * strings, from a single module entry up to a full kelmora.xml, and a test writes them before it
 * runs the checker. listing and problems both go through check, which puts GAME in place of the
 * folder's path; problems then splits the verdict from the findings. The wide-character functions
 * build a second game folder below the first, for names the ANSI code page may lack.
 */
#include "checker_game.h"

#include "support/afs_archive.h"

#include <gtest/gtest.h>

#include "support/paths.h"

#include <windows.h>

#include <filesystem>
#include <sstream>

namespace {

Lines linesOf(const std::string& text, const std::string& folder) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each search starts again at the line's beginning, so a path named twice is replaced
        // twice. The loop ends because GAME does not contain the path; folder must therefore not
        // be empty.
        for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
            line.replace(at, folder.size(), "GAME");
        lines.push_back(line);
    }
    return lines;
}

} // namespace

CheckerGame::CheckerGame(const std::string& name) : folder_(name) {
    // copy_file without options throws when the target exists, so the folder must not hold a
    // checker yet.
    std::filesystem::copy_file(testpaths::checkerExe(), folder_.pathOf("kelmora-check.exe"));
}

CheckResult CheckerGame::check(const std::string& arguments) const {
    const GameFolder::Run run = folder_.runProgram("kelmora-check.exe", arguments);
    CheckResult result;
    result.exitCode = run.exitCode;
    result.lines = linesOf(run.output, folder_.path());
    result.errors = run.errors;
    return result;
}

CheckResult CheckerGame::problems(const std::string& arguments) const {
    CheckResult result = check("--quiet " + arguments);
    // A finding opens with "problem: " and no blank before it, so that opening is not mistaken for
    // a verdict such as "1 problem: ".
    const bool verdict =
        !result.lines.empty() && (result.lines.back().rfind("no problems: ", 0) == 0 ||
                                  result.lines.back().find(" problem: ") != std::string::npos ||
                                  result.lines.back().find(" problems: ") != std::string::npos);
    EXPECT_TRUE(verdict) << "--quiet ends with no verdict line";
    // Without a verdict line the output stays whole in lines and verdict stays empty.
    if (verdict) {
        result.verdict = result.lines.back();
        result.lines.pop_back();
    }
    return result;
}

std::string configuration(const std::string& modules) {
    return "<KELMORA>\n<Configuration>\n<Debug><Console>0</Console><Log>1</Log></Debug>\n"
           "<Modules>\n" + modules + "</Modules>\n</Configuration>\n</KELMORA>\n";
}

std::string moduleEntry(const std::string& name, const std::string& file) {
    return "<Module name=\"" + name + "\" enable=\"1\" file=\"" + file + "\"/>\n";
}

std::string archiveBytes(std::uint32_t count) {
    std::vector<std::string> entries;
    // Length and letter both follow from i, so a wrong or partly read entry shows: entry 1 is 101
    // times 'b', entry 27 is 127 times 'b'. archiveEntryBytes must keep the same formula.
    for (std::uint32_t i = 0; i < count; ++i) entries.emplace_back(100 + i, static_cast<char>('a' + i % 26));
    return testarchive::afsArchive(entries, 1);  // the entries packed one after the other
}

std::string archiveEntryBytes(unsigned e) { return std::string(100 + e, static_cast<char>('a' + e % 26)); }

std::string afsConfiguration(const std::vector<std::string>& folders) {
    std::string entries;
    for (const std::string& folder : folders) entries += "<PatchFolder>" + folder + "</PatchFolder>";
    return configuration("<Module name=\"AFSPatch\" enable=\"1\">" + entries + "</Module>\n");
}

std::string dataFile(const std::string& section, const std::string& inside) {
    // inside is not escaped, so a test can hand over a reference such as &#x1F600; exactly as it
    // is to stand in the file.
    return "<KELMORA>\n<" + section + ">\n" + inside + "</" + section + ">\n</KELMORA>\n";
}

std::wstring wideOf(const std::string& utf8) {
    std::wstring result(utf8.size(), L'\0');
    // UTF-16 never needs more units than UTF-8 has bytes, so the first size is enough; the count
    // returned cuts off the rest. The two bytes of one Cyrillic letter become one unit.
    result.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &result[0],
                                      static_cast<int>(result.size())));
    return result;
}

void writeWideFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring makeWideGameFolder(const CheckerGame& game, const std::string& replacement) {
    const std::wstring top = wideOf(game.folder().path() + "\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B");
    // The literal is split before "dition" because d is a hex digit and would be read as part of
    // \x89.
    const std::wstring folder = top + wideOf("\\PES 2010 \xC3\x89" "dition");
    // Parents stand before children, since CreateDirectoryW makes one level at a time. It also
    // fails on a folder that exists, so a second call for the same game returns an empty path.
    for (const std::wstring& made : {top, folder, folder + L"\\kelmora", folder + L"\\img",
                                     folder + L"\\kelmora\\patches", folder + L"\\kelmora\\patches\\sample.afs"})
        if (!CreateDirectoryW(made.c_str(), nullptr)) return std::wstring();
    writeWideFile(folder + L"\\kelmora\\kelmora.xml",
                  configuration("<Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>patches</PatchFolder></Module>\n"));
    writeWideFile(folder + L"\\img\\sample.afs", archiveBytes(16));
    writeWideFile(folder + L"\\kelmora\\patches\\sample.afs\\crowd_1.bin", replacement);
    for (const char* program : {"standin.exe", "kelmora.dll", "kelmora-check.exe"})
        if (!CopyFileW(wideOf(game.folder().pathOf(program)).c_str(), (folder + L"\\" + wideOf(program)).c_str(), FALSE))
            return std::wstring();
    return folder;
}

std::string longAnsiPath(const std::wstring& path) {
    char ansi[MAX_PATH] = {};
    // Length -1 converts the terminator as well. Letters the code page lacks come out as
    // substitutes.
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr);
    return ansi;
}

std::string shortAnsiPath(const std::wstring& path) {
    wchar_t shortForm[MAX_PATH] = {};
    if (GetShortPathNameW(path.c_str(), shortForm, MAX_PATH) == 0) return std::string();
    return longAnsiPath(shortForm);
}

Lines textLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool hasLineWith(const Lines& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

Lines linesStarting(const Lines& lines, const std::string& prefix) {
    Lines found;
    // compare stops at the line's end, so a line shorter than prefix is just unequal.
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}
