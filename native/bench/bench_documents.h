// The documents the XML benchmarks parse: built in memory, the same bytes every run.
#ifndef KELMORA_NATIVE_BENCH_DOCUMENTS_H
#define KELMORA_NATIVE_BENCH_DOCUMENTS_H

#include <cstddef>
#include <string>

namespace bench {

// A commented configuration of about 2 KB with every module and debug option.
std::string configurationDocument();

// A stadium data file of about 200 KB: one element with eleven attributes per stadium.
std::string dataFileDocument();

// A document of groupCount groups of 99 items (100 elements per group with its group
// element), about 100 bytes per element: 1,000 groups give 100,000 elements and ~10 MB.
std::string largeDocument(size_t groupCount);

// The names the walk over largeDocument uses.
constexpr const char* kRootName = "KELMORA";
constexpr const char* kGroupName = "Group";
constexpr const char* kItemName = "Item";

}  // namespace bench

#endif
