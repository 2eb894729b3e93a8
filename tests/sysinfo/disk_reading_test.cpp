/*
 * Checks how a volume's total and free byte counts become used bytes and a percentage, with one
 * table for ordinary, full, empty, zero-sized and very large volumes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "sysinfo/disk_reading.hpp"

using hostpulse::os::DiskSpace;
using namespace hostpulse::sysinfo;

TEST(DiskReading, UsedIsTotalLessTotalFree) {
    struct Case {
        const char* what;
        DiskSpace space;
        std::uint64_t used;
        double percent;
    } cases[] = {
        {"quarter used", {400, 300}, 100, 25},
        {"full", {512, 0}, 512, 100},
        {"empty", {512, 512}, 0, 0},
        {"a volume reporting nothing at all is 0 %, not NaN", {0, 0}, 0, 0},
        {"past 2^53 bytes", {std::uint64_t{1} << 60, std::uint64_t{1} << 59}, std::uint64_t{1} << 59, 50},
    };
    // In the first row 400 - 300 leaves 100 used, and 100 of 400 is 25 %.
    for (const auto& c : cases) {
        const DiskReading d = toDiskReading(c.space);
        EXPECT_EQ(d.totalBytes, c.space.totalBytes) << c.what;
        EXPECT_EQ(d.usedBytes, c.used) << c.what;
        EXPECT_DOUBLE_EQ(d.usedPercent, c.percent) << c.what;
    }
}
