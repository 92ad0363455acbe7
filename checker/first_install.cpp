/*
 * Copies the sample configuration and data files into the plug-in folder, taking an existing
 * kelmora.xml as the sign that the installation is done. A failed copy is reported and the others
 * are still tried; if it is kelmora.xml that fails, context.setupFailed is set, which later
 * changes the advice given about the missing file.
 */
#include "first_install.h"

#include <windows.h>

#include <string>

const char* const sampleFiles[4] = {"kelmora.xml", "music.xml", "stadium.xml", "exhibition.xml"};

void makeConfigurationFromSamples(CheckContext& context) {
    Report& report = context.report;
    const std::string plugin = context.pluginFolder.text();
    const std::string samples = plugin + "\\samples";
    if (isFile(plugin + "\\kelmora.xml")) return;  // installed already: nothing is touched
    if (!isFile(samples + "\\kelmora.xml")) {
        report.problem(Place(samples + "\\kelmora.xml"),
                       "--setup: there is no sample to make kelmora.xml from: unpack the package into the "
                       "game folder again (it brings kelmora\\samples)");
        return;
    }
    for (const char* name : sampleFiles) {
        const std::string from = samples + "\\" + name;
        const std::string to = plugin + "\\" + name;
        // A sample that the package lacks is passed over silently, and a folder of the target's
        // name counts as taken.
        if (!isFile(from) || isFile(to) || isFolder(to)) continue;
        // Fails rather than replaces when the file has come into being meanwhile.
        if (CopyFileA(from.c_str(), to.c_str(), TRUE))
            report.info(0, "made " + to + " from " + from);
        else {
            report.problem(Place(to), "--setup: cannot make it from " + from + " (" + systemError(GetLastError()) + ")");
            if (std::string(name) == "kelmora.xml") context.setupFailed = true;
        }
    }
}
