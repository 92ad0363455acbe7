/*
 * Builds archives in memory for the benchmarks and turns program output and timings into fields,
 * statistics and text. archiveBytes sizes its string first and then fills it in place, so the
 * writes through put32 stay inside it. The functions share no state. The statistics give 0 for an
 * empty series, so the formatters can print one.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace bench {

namespace {

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Rounds up to whole 2048-byte sectors: 0 stays 0, 2048 stays 2048, 2049 becomes 4096.
std::uint32_t sectorsOf(std::uint32_t size) { return (size + 2047) / 2048 * 2048; }

} // namespace

std::string archiveBytes(const std::vector<std::uint32_t>& sizes, bool tocOnly) {
    const std::uint32_t count = static_cast<std::uint32_t>(sizes.size());
    const std::uint32_t tocSize = 2048 * ((8 + 8 * count) / 2048 + 1);
    std::uint64_t end = tocSize;
    for (std::uint32_t size : sizes) end += sectorsOf(size);
    std::string bytes(tocOnly ? tocSize : static_cast<std::size_t>(end), '\0');
    // The explicit length keeps the zero byte; without it the literal would end after three
    // characters and the string would shrink by one.
    bytes.replace(0, 4, "AFS\0", 4);
    put32(bytes, 4, count);
    std::uint32_t offset = tocSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        put32(bytes, 8 + 8 * i, offset);
        put32(bytes, 12 + 8 * i, sizes[i]);
        if (!tocOnly) std::fill_n(bytes.begin() + offset, sizes[i], entryByte(i));
        // Advances with tocOnly too, so the table is the same in both forms.
        offset += sectorsOf(sizes[i]);
    }
    return bytes;
}

std::vector<std::vector<std::string>> taggedLines(const std::string& output, const std::string& tag) {
    std::vector<std::vector<std::string>> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Otherwise the last field of a CRLF line would keep the carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::istringstream fieldsIn(line);
        for (std::string field; std::getline(fieldsIn, field, '\t');) fields.push_back(field);
        if (!fields.empty() && fields[0] == tag) found.push_back(fields);
    }
    return found;
}

// Sorts its own copy, so the caller's series keeps its round order. An even count averages the
// middle two: {1, 2, 4, 10} gives 3.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double smallest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string formatTime(double nanoseconds) {
    char text[32];
    // The negative bounds give differences the same units: -1500 prints as -1.50 us.
    if (nanoseconds >= 1e6 || nanoseconds <= -1e6)
        std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    else if (nanoseconds >= 1e3 || nanoseconds <= -1e3)
        std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
    return text;
}

std::string formatRatio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ratio);
    return text;
}

std::string formatRatioRange(const std::vector<double>& ratios) {
    return formatRatio(median(ratios)) + " (" + formatRatio(smallest(ratios)) + " .. " +
           formatRatio(largest(ratios)) + ")";
}

} // namespace bench
