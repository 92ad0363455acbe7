// The module list: every module's record (patch/module_record.h) in start-up order, and the
// one judgement of the game's code that start-up, the checker and the launcher all reach.
#ifndef KELMORA_STARTUP_KELMORA_MODULES_H
#define KELMORA_STARTUP_KELMORA_MODULES_H
#include "patch/module_record.h"
#include "patch/patch_plan.h"

#include <cstddef>
#include <string>
#include <vector>

// The module records, in start-up order: the one list every program walks.
class ModuleList {
public:
    class Iterator {
    public:
        explicit Iterator(const KelmoraModule* const* at) : at_(at) {}
        const KelmoraModule& operator*() const { return **at_; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const KelmoraModule* const* at_;
    };

    template <std::size_t N>
    constexpr explicit ModuleList(const KelmoraModule* const (&modules)[N]) : modules_(modules), count_(N) {}
    Iterator begin() const { return Iterator(modules_); }
    Iterator end() const { return Iterator(modules_ + count_); }
    std::size_t size() const { return count_; }
    const KelmoraModule& operator[](std::size_t index) const { return *modules_[index]; }
    // The module's place in the list; size() for a record not in it.
    std::size_t indexOf(const KelmoraModule& module) const;

private:
    const KelmoraModule* const* modules_;
    std::size_t count_;
};

extern const ModuleList kelmoraModules;
// The module of that name; nullptr for a name kelmora has no module of.
const KelmoraModule* moduleNamed(const std::string& name);

// What the modules' code known in full says of the running program.
struct GameRecognition {
    bool knownBuild = false;     // the plan of at least one module that compares code matches
    bool holdsGameCode = false;  // at least one place of known code holds it: the game
    std::size_t knownPlaces = 0;
};
GameRecognition recogniseGame();

// What the game's code says of one module, before anything is written.
struct ModuleGameVerdict {
    const KelmoraModule* module = nullptr;
    bool patches = true;  // the game's code lets the module write
    PlanResult result;    // its own plan's look (modules that compare code, and the place that refused)
    std::string reason;   // when it does not patch: why, in the words of its log line and the tools' lines
};

// The verdicts of every module, in start-up order, on the game's code as code shows it: the
// one judgement of the plug-in's start-up, kelmora-check and kelmora-run.
struct GameVerdict {
    GameRecognition game;
    std::vector<ModuleGameVerdict> modules;

    const ModuleGameVerdict& of(const KelmoraModule& module) const;
};
// unreadReason, when given: the words for a place of a module's plan that the view holds no
// bytes for, in place of the comparison's (called right after that module's plan is looked at).
GameVerdict judgeGameCode(const GameCode& code, std::string (*unreadReason)(void* context, const PlanResult&) = nullptr);

// The start-up line of a module that writes nothing:
// "Module(<announced>) is enable, but <name> patches nothing: <why>\n". A program in which
// no place of the game's known code holds it is named not the game, in place of another build.
std::string refusalLine(const KelmoraModule& module, const PlanResult& result);
std::string refusalLine(const KelmoraModule& module, const PlanResult& result, const GameRecognition& game);
std::string refusalLine(const KelmoraModule& module, const std::string& reason);

#endif
