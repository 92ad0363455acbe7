// Files whose bytes say which version of a file they are, so that a read can be told whole
// or not: "kelmora version V size S\n" and then bytes made from V, S bytes in all.
#ifndef STANDIN_FILE_VERSIONS_H
#define STANDIN_FILE_VERSIONS_H
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

std::string versionBytes(std::uint32_t version, std::uint32_t size);
// The version the bytes are, whole; 0 when they are none.
std::uint32_t wholeVersion(const std::vector<std::uint8_t>& bytes);

// Programs writing files beside the game on threads of their own (write-slowly,
// rewrite-in-place): waits until every one has ended.
void waitForWriters();
// True while one of them still writes.
bool writersAtWork();

} // namespace standin

#endif
