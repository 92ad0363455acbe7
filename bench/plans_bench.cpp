// The cost of the patch plans' checks, on the stand-in's host image in this program:
// 1. the look before writing (every place inside the image, readable, known code compared,
//    the places not known in full looked at for another program's jump), against the
//    compare of the known code alone that came before it;
// 2. applying a plan whole (the look, the saved bytes, the writes), against writing the same
//    places with the patch primitives and no look at all;
// 3. what start-up adds once: the look at every code module's known code that tells the
//    game from any other program;
// 4. the executable check of standin.exe through the loader-faithful reader, against reading
//    the file's headers alone.
// Rounds alternate the two sides. Prints a Markdown section. Usage: bench_plans [ROUNDS]
#include "bench_support.h"

#include "afs/afs_hooks.h"
#include "startup/kelmora_modules.h"
#include "host_image.h"
#include "tools/executable_check.h"
#include "tools/executable_file.h"
#include "patch/host_code.h"
#include "patch/host_patcher.h"
#include "patch/patch_plan.h"
#include "selectors/exhibition_category_selector.h"
#include "support/paths.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kLookGoalMicroseconds = 100.0;  // per start-up, every module's look together

volatile bool sink;

// The known code of a plan, as the modules compared it before there were plans.
std::vector<host::SiteCode> knownCodeOf(const PatchPlan& plan) {
    std::vector<host::SiteCode> sites;
    for (const PatchPlace& place : plan)
        if (place.knownInFull()) sites.push_back({place.address, place.code});
    return sites;
}

// The plan's places written by the primitives, with no look and nothing saved.
void writeWithoutLook(const PatchPlan& plan) {
    for (const PatchPlace& place : plan) {
        switch (place.kind) {
        case PlaceKind::Call:
            HostPatcher::installCall(place.address, HostPatcher::addressOf(place.source), place.end());
            break;
        case PlaceKind::Jump:
            HostPatcher::installJump(place.address, HostPatcher::addressOf(place.source), place.length);
            break;
        case PlaceKind::Fill:
            HostPatcher::fillNops(place.address, place.length);
            break;
        case PlaceKind::Value16:
            HostPatcher::write16(place.address, static_cast<std::uint16_t>(place.value));
            break;
        default:
            break;
        }
    }
}

// Nanoseconds of one call of work, the median over repetitions timed one by one; prepare
// runs before each, untimed.
double timeOf(const std::function<void()>& work, const std::function<void()>& prepare, int repetitions) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        prepare();
        const bench::Clock::time_point start = bench::Clock::now();
        work();
        times.push_back(bench::nanosecondsSince(start));
    }
    return bench::median(times);
}

struct Pair {
    std::vector<double> ours, baseline, ratios;
    void add(double a, double b) {
        ours.push_back(a);
        baseline.push_back(b);
        ratios.push_back(a / b);
    }
    void row(const char* what, const char* baselineName) const {
        std::printf("| %s | %s | %s | %s | %s |\n", what, bench::formatTime(bench::median(ours)).c_str(), baselineName,
                    bench::formatTime(bench::median(baseline)).c_str(), bench::formatRatioRange(ratios).c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    standin::prepareHostImage();
    const ImageExtent image = mainImageExtent();
    const auto nothing = [] {};
    const auto reset = [] { standin::resetHostImage(); };

    struct Module {
        const char* name;
        const PatchPlan& plan;
    } modules[] = {{"AFSPatch", archivePlan()}, {"ExhibitionCategorySelector", exhibitionPlan()}};

    Pair look[2], apply[2], recognition, fileCheck;
    for (int round = -1; round < rounds; ++round) {
        for (int m = 0; m < 2; ++m) {
            const PatchPlan& plan = modules[m].plan;
            const std::vector<host::SiteCode> known = knownCodeOf(plan);
            double t[2] = {};
            for (int half = 0; half < 2; ++half) {
                const int which = (round + half + 2) % 2;
                t[which] = which == 0 ? timeOf([&] { sink = planMatches(plan, image); }, nothing, 50)
                                      : timeOf([&] { sink = hostCodeMatches(known.data(), known.size(), nullptr); },
                                               nothing, 50);
            }
            if (round >= 0) look[m].add(t[0], t[1]);
            for (int half = 0; half < 2; ++half) {
                const int which = (round + half + 2) % 2;
                t[which] = which == 0 ? timeOf([&] { sink = applyPatchPlan(plan, image).written(); }, reset, 15)
                                      : timeOf([&] { writeWithoutLook(plan); }, reset, 15);
            }
            if (round >= 0) apply[m].add(t[0], t[1]);
        }
        // Start-up's look at the game, against the archive module's own compare that came
        // before it (the one look every start-up made already).
        const std::vector<host::SiteCode> archiveKnown = knownCodeOf(archivePlan());
        double t[2] = {};
        for (int half = 0; half < 2; ++half) {
            const int which = (round + half + 2) % 2;
            t[which] = which == 0
                           ? timeOf([] { sink = recogniseGame().knownBuild; }, nothing, 50)
                           : timeOf([&] { sink = hostCodeMatches(archiveKnown.data(), archiveKnown.size(), nullptr); },
                                    nothing, 50);
        }
        if (round >= 0) recognition.add(t[0], t[1]);
        for (int half = 0; half < 2; ++half) {
            const int which = (round + half + 2) % 2;
            const std::string standin = testpaths::standinExe();
            t[which] = which == 0 ? timeOf([&] { sink = checkExecutableFile(standin).allMatch(); }, nothing, 5)
                                  : timeOf([&] { sink = imageKindOf(standin) == ImageKind::Program32; }, nothing, 5);
        }
        if (round >= 0) fileCheck.add(t[0], t[1]);
    }
    standin::resetHostImage();

    std::printf("## The patch plans' checks under Wine\n\n");
    std::printf("On the stand-in's host image in the benchmark's own process, %d rounds, the two sides of a row\n"
                "alternating; each time the median of 50 calls (15 for the writes, each on a freshly reset image;\n"
                "5 for the file check).\n\n",
                rounds);
    std::printf("| what | time | baseline | its time | ratio |\n|---|---:|---|---:|---:|\n");
    for (int m = 0; m < 2; ++m) {
        const std::string what = std::string("look at the ") + modules[m].name + " plan";
        look[m].row(what.c_str(), "compare of its known code alone");
    }
    for (int m = 0; m < 2; ++m) {
        const std::string what = std::string("apply the ") + modules[m].name + " plan whole";
        apply[m].row(what.c_str(), "the same writes, no look, nothing saved");
    }
    recognition.row("start-up's look at the game (every code module)", "the archive module's compare");
    fileCheck.row("check of standin.exe, read as the loader maps it", "reading its headers for the image kind");
    std::printf("\n");
    const double startupLook = bench::median(recognition.ours) + bench::median(look[0].ours) +
                               bench::median(look[1].ours);
    std::printf("Goal: every look a start-up makes (the game's recognition and each code module's plan) under "
                "%.0f us together: %s (%s).\n\n",
                kLookGoalMicroseconds, startupLook <= kLookGoalMicroseconds * 1000 ? "met" : "missed",
                bench::formatTime(startupLook).c_str());
    std::printf("Result: the plans' look takes %s of the known code's compare (archive) and %s (exhibition); "
                "applying a plan whole takes %s and %s of the bare writes.\n\n",
                bench::formatRatio(bench::median(look[0].ratios)).c_str(),
                bench::formatRatio(bench::median(look[1].ratios)).c_str(),
                bench::formatRatio(bench::median(apply[0].ratios)).c_str(),
                bench::formatRatio(bench::median(apply[1].ratios)).c_str());
    return 0;
}
