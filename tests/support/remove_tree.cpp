#include "support/remove_tree.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void removeTreeAt(const fs::path& folder) {
    std::error_code ignored;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
        entries.push_back(*it);
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            removeTreeAt(entry.path());
        else
            fs::remove(entry.path(), ignored);
    }
    fs::remove(folder, ignored);
}

} // namespace

void removeTree(const std::string& folder) { removeTreeAt(fs::path(folder)); }
