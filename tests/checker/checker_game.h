// A game folder with kelmora-check.exe in it, run as a modder runs it; its output with the
// folder's path written as GAME, so that expected lines can be written down whole.
#ifndef KELMORA_TESTS_CHECKER_CHECKER_GAME_H
#define KELMORA_TESTS_CHECKER_CHECKER_GAME_H

#include "support/game_folder.h"

#include <cstdint>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

struct CheckResult {
    int exitCode = -1;
    Lines lines;         // standard output, GAME for the game folder's path
    std::string errors;  // standard error
    std::string verdict; // problems(): the verdict line, which --quiet prints last
};

class CheckerGame {
public:
    explicit CheckerGame(const std::string& name);

    const GameFolder& folder() const { return folder_; }
    void write(const std::string& relative, const std::string& bytes) const {
        folder_.writeFile(relative, bytes);
    }

    // Runs "<game>\kelmora-check.exe arguments" in the game folder.
    CheckResult check(const std::string& arguments = "") const;
    // With --list: every line where it arises, the verdict last.
    CheckResult listing(const std::string& arguments = "") const { return check("--list " + arguments); }
    // With --quiet: the problem and warning lines in lines, the verdict line that must end
    // them in verdict.
    CheckResult problems(const std::string& arguments = "") const;

private:
    GameFolder folder_;
};

// kelmora.xml with Log on and the given Module entries.
std::string configuration(const std::string& modules);
// One enabled Module entry with a file attribute.
std::string moduleEntry(const std::string& name, const std::string& file);
// An AFS archive of count entries; entry i has size 100 + i and lies after the table.
std::string archiveBytes(std::uint32_t count);
// Entry e of archiveBytes(count) for e below 26: 100 + e bytes of one letter.
std::string archiveEntryBytes(unsigned e);
// kelmora.xml with Log on and AFSPatch on for these PatchFolder texts.
std::string afsConfiguration(const std::vector<std::string>& folders);
// A data file: the text inside <KELMORA><section>...</section></KELMORA>, one line each.
std::string dataFile(const std::string& section, const std::string& inside);

// A text given in UTF-8 (a name the ANSI code page may lack) in wide characters.
std::wstring wideOf(const std::string& utf8);
// Writes bytes to the file of that wide-character path.
void writeWideFile(const std::wstring& path, const std::string& bytes);

// A game folder below the test's own named "Игры\PES 2010 Édition" (letters that the
// Western European code page lacks): kelmora.xml with AFSPatch on for "patches",
// img\sample.afs of 16 entries, kelmora\patches\sample.afs\crowd_1.bin holding replacement,
// and copies of standin.exe, kelmora.dll and kelmora-check.exe. Its wide path; empty when
// it cannot be made.
std::wstring makeWideGameFolder(const CheckerGame& game, const std::string& replacement);
// A path's short (8.3) form and its long form, each in the ANSI code page.
std::string shortAnsiPath(const std::wstring& path);
std::string longAnsiPath(const std::wstring& path);

// The lines of output that begin with prefix.
Lines linesStarting(const Lines& lines, const std::string& prefix);
// A text as lines, without their line ends.
Lines textLines(const std::string& text);
// Some line holds part.
bool hasLineWith(const Lines& lines, const std::string& part);

#endif
