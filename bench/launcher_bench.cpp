// The launcher's cost, under Wine.
//
// 1. A whole start of the stand-in game: kelmora-run.exe starting it with the plug-in
//    loaded on its main thread through the entry stub, against the stand-in started
//    directly and loading the plug-in itself. Rounds alternate.
// 2. The launcher's checks before and after the game, timed in this process with the calls
//    the launcher makes: the game's code against the build (the checker's code check),
//    with kelmora.xml read so that only modules switched on are warned about, and the check
//    that a program which ended at once was a front end (a process list and the search for
//    the game's code in its folder), each against the whole start.
// Prints a Markdown section. Usage: bench_launcher [ROUNDS]
#include "bench_support.h"

#include "core/path_buffer.h"
#include "core/plugin_config.h"
#include "tools/executable_check.h"
#include "game_process.h"
#include "tools/module_findings.h"
#include "support/game_folder.h"
#include "support/paths.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The checks, as shares of a whole start through the launcher.
constexpr double kConfigGoalShare = 0.01;    // reading kelmora.xml for the warning
constexpr double kFrontEndGoalShare = 0.05;  // the front-end check
constexpr int kCheckRepeats = 50;

double timedRun(const GameFolder& game, const std::string& program, const std::string& arguments) {
    const bench::Clock::time_point start = bench::Clock::now();
    const GameFolder::Run run = game.runProgram(program, arguments);
    const double elapsed = bench::nanosecondsSince(start);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "bench_launcher: %s %s failed (%d): %s\n", program.c_str(), arguments.c_str(),
                     run.exitCode, run.errors.c_str());
        std::exit(1);
    }
    return elapsed;
}

// The mean time of one call of work over kCheckRepeats calls.
template <typename Work>
double timedCheck(Work work) {
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < kCheckRepeats; ++i) work();
    return bench::nanosecondsSince(start) / kCheckRepeats;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    GameFolder game("bench-launcher");
    std::filesystem::copy_file(testpaths::launcherExe(), game.pathOf("kelmora-run.exe"));
    game.writeFile("kelmora/kelmora.xml",
                   "<?xml version=\"1.0\"?>\n<KELMORA>\n<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2.0\"/>\n"
                   "<Module name=\"AFSPatch\" enable=\"1\"/>\n</KELMORA>\n");

    // 1. Whole starts.
    std::vector<double> launched, direct, ratios;
    for (int round = -1; round < rounds; ++round) {
        double t[2] = {};
        for (int half = 0; half < 2; ++half) {
            const int which = (round + half + 2) % 2;
            t[which] = which == 0 ? timedRun(game, "kelmora-run.exe", "standin.exe --no-plugin qpc")
                                  : timedRun(game, "standin.exe", "qpc");
        }
        if (round < 0) continue;
        launched.push_back(t[0]);
        direct.push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }

    // 2. The checks, alternating within each round.
    const std::string executable = game.pathOf("standin.exe");
    std::vector<double> codeOnly, codeAndConfig, configRatios, frontEnd;
    for (int round = 0; round < rounds; ++round) {
        codeOnly.push_back(timedCheck([&] { (void)checkExecutableFile(executable).allMatch(); }));
        codeAndConfig.push_back(timedCheck([&] {
            const ExecutableVerdict verdict = checkExecutableFile(executable);
            PluginConfig config(joinedPath(PathBuffer(game.path().c_str()), "kelmora"));
            config.load();
            bool matters = false;
            for (const ModuleFinding& finding : moduleFindings(verdict, config)) matters = matters || finding.matters();
            (void)matters;
        }));
        configRatios.push_back(codeAndConfig.back() / codeOnly.back());
        frontEnd.push_back(timedCheck([&] {
            (void)launcher::leftAProcessRunning(GetCurrentProcessId());
            (void)findGameExecutables(game.path());
        }));
    }
    const double start = bench::median(launched);
    const double frontEndShare = bench::median(frontEnd) / start;
    const double configShare = (bench::median(codeAndConfig) - bench::median(codeOnly)) / start;

    std::printf("## The launcher under Wine\n\n");
    std::printf("### A whole start\n\n");
    std::printf("From creating the process to its end: `kelmora-run.exe standin.exe --no-plugin qpc` (the\n"
                "launcher's own process, its checks, the game created suspended, kelmora loaded on its\n"
                "main thread by the entry stub, the entry's bytes put back) against `standin.exe qpc`\n"
                "loading kelmora itself. `SpeedAdjust` and `AFSPatch` on. %d rounds, alternating.\n\n",
                rounds);
    std::printf("| through the launcher | direct | ratio |\n|---:|---:|---:|\n");
    std::printf("| %s | %s | %s |\n\n", bench::formatTime(start).c_str(),
                bench::formatTime(bench::median(direct)).c_str(), bench::formatRatioRange(ratios).c_str());
    std::printf("### The launcher's checks\n\n");
    std::printf("Mean of %d calls each, %d rounds: the game's code against the build alone, then with\n"
                "`kelmora.xml` read so that only the modules it switches on are warned about; and the\n"
                "check made after a program that ended within 30 s (a process list and the search for\n"
                "the game's code among the folder's executables).\n\n",
                kCheckRepeats, rounds);
    std::printf("| check | time | ratio to the code check alone | share of a whole start |\n|---|---:|---:|---:|\n");
    std::printf("| the game's code | %s | | %.2f%% |\n", bench::formatTime(bench::median(codeOnly)).c_str(),
                bench::median(codeOnly) / start * 100);
    std::printf("| the game's code and kelmora.xml | %s | %s | %.2f%% (the reading: %.2f%%) |\n",
                bench::formatTime(bench::median(codeAndConfig)).c_str(),
                bench::formatRatioRange(configRatios).c_str(), bench::median(codeAndConfig) / start * 100,
                configShare * 100);
    std::printf("| a front end | %s | | %.2f%% |\n\n", bench::formatTime(bench::median(frontEnd)).c_str(),
                frontEndShare * 100);
    std::printf("Goal: reading kelmora.xml for the warning at most %.0f%% of a whole start: %s (%.2f%%).\n\n",
                kConfigGoalShare * 100, configShare <= kConfigGoalShare ? "met" : "missed", configShare * 100);
    // One line: the report's closing note gathers every goal by its first line.
    std::printf("Goal: the front-end check, made only after a program that ended within 30 s, at most %.0f%% of "
                "a whole start: %s (%.2f%%).\n\n", kFrontEndGoalShare * 100,
                frontEndShare <= kFrontEndGoalShare ? "met" : "missed", frontEndShare * 100);
    std::printf("Result: a start through the launcher takes %sx a direct start (%s against %s).\n\n",
                bench::formatRatio(bench::median(ratios)).c_str(), bench::formatTime(start).c_str(),
                bench::formatTime(bench::median(direct)).c_str());
    return 0;
}
