#include "support/scaled_counter.h"

#include "speed/speed_adjust.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>

void expectScaledCounter(const std::string& output) { expectCounterScaledBy(output, 2.0f); }

void expectCounterScaledBy(const std::string& output, float factor) {
    const auto rows = rowsOf(output, "qpc");
    ASSERT_EQ(rows.size(), 1u) << output;
    ASSERT_EQ(rows[0].size(), 3u) << output;
    const std::int64_t frequency = std::stoll(rows[0][0]);
    const std::int64_t imported = std::stoll(rows[0][1]);
    const std::int64_t scaledDirect = scaledCounterValue(std::stoll(rows[0][2]), factor);
    // The imported reading came first: no more than the direct one scaled, and less by no
    // more than the scaled ticks of one second.
    EXPECT_LE(imported, scaledDirect) << output;
    EXPECT_LE(scaledDirect - imported, scaledCounterValue(frequency, factor) + 1) << output;
}
