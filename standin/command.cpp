/*
 * Keeps two process-wide lists, commands in registration order and preparations with a sort key,
 * which registration objects fill before they are read.
 */
#include "command.h"

#include <algorithm>
#include <utility>

namespace standin {
namespace {
// Function-local statics: registrations run during static initialisation, in any order.
std::vector<Command>& commandList() {
    static std::vector<Command> list;
    return list;
}
std::vector<std::pair<int, PreparationFunction>>& preparationList() {
    static std::vector<std::pair<int, PreparationFunction>> list;
    return list;
}
} // namespace

void registerCommand(const Command& command) { commandList().push_back(command); }

void registerPreparation(PreparationFunction prepare, int order) {
    preparationList().emplace_back(order, prepare);
}

const std::vector<Command>& commands() { return commandList(); }

void runPreparations() {
    // Sorting a copy leaves the registered list untouched. Equal orders keep their registration
    // sequence: orders 2, 1, 1 run both 1s first, as added.
    auto list = preparationList();
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& item : list) item.second();
}

} // namespace standin
