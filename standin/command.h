// The stand-in's command registry: each command file registers its commands with a
// static Registration object; main runs the commands of the command line in order.
#ifndef STANDIN_COMMAND_H
#define STANDIN_COMMAND_H
#include <string>
#include <vector>

namespace standin {

using Arguments = std::vector<std::string>;
// Returns 0 on success; anything else stops the command line with that exit code.
using CommandFunction = int (*)(const Arguments& arguments);
// Runs in the order registered, before the plug-in is loaded (fills the host image).
using PreparationFunction = void (*)();

struct Command {
    const char* name;
    int argumentCount;
    CommandFunction run;
    const char* usage;
};

void registerCommand(const Command& command);
void registerPreparation(PreparationFunction prepare, int order);
const std::vector<Command>& commands();
void runPreparations();

// The process's open handles. Where GetProcessHandleCount answers 0 (not kept, as under
// Wine; a running process always holds handles), the handle values in use are counted.
unsigned long processHandleCount();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { registerCommand(command); }
};
struct PreparationRegistration {
    PreparationRegistration(PreparationFunction prepare, int order) { registerPreparation(prepare, order); }
};

} // namespace standin

#endif
