// Removes a test's folder with everything in it, in one pass. A folder that cannot go yet
// (a change notification of the plug-in's, in this process, holds it until the process
// ends) is left behind, where a library's remove_all keeps listing it again for good.
#ifndef KELMORA_TESTS_SUPPORT_REMOVE_TREE_H
#define KELMORA_TESTS_SUPPORT_REMOVE_TREE_H
#include <string>

void removeTree(const std::string& folder);

#endif
