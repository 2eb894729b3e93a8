/*
 * Pins the two rounding rules and the scaling from bytes to GiB. CPU percentages become text with
 * ties going to the even neighbour, while disk sizes round ties away from zero, so 0.5 gives "0"
 * in one and 1 in the other. Memory sizes are scaled without rounding to whole units.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "sysinfo/disk_reading.hpp"
#include "sysinfo/units.hpp"

using namespace hostpulse::sysinfo;

TEST(Units, CPUUsageIsThePercentageWithHalvesToEven) {
    struct Case {
        double percent;
        const char* expected;
    } cases[] = {
        {6.25, "6"}, {6.75, "7"}, {100, "100"},  {0, "0"},          {12.5, "12"},    {13.5, "14"},
        {0.5, "0"},  {1.5, "2"},  {99.5, "100"}, {49.999999, "50"}, {37.4999, "37"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatCPUUsage(c.percent), c.expected) << c.percent;
    }
}

TEST(Units, DiskSizesRoundEachByItselfHalfAwayFromZero) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    // Multiplying before dividing keeps the half: 21/2 alone would be 10 in integers.
    const DiskReading d = toDiskReading({GiB * 21 / 2, GiB * 21 / 4}); // 10.5 GiB, 5.25 free
    EXPECT_EQ(roundHalfAwayFromZero(bytesToGiB(d.totalBytes)), 11);
    EXPECT_EQ(roundHalfAwayFromZero(bytesToGiB(d.usedBytes)), 5);
    EXPECT_EQ(roundHalfAwayFromZero(bytesToGiB(d.totalBytes - d.usedBytes)), 5);
    EXPECT_DOUBLE_EQ(d.usedPercent, 50);

    struct Case {
        double value, expected;
    } cases[] = {{10.5, 11}, {11.5, 12}, {0.5, 1}, {-0.5, -1}, {2.4999, 2}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfAwayFromZero(c.value), c.expected) << c.value;
    }
}

TEST(Units, MemorySizesKeepTheirFraction) {
    constexpr std::uint64_t bytes = 17041457152; // 15.87109375 * 2^30
    EXPECT_EQ(bytesToGiB(bytes), 15.87109375);
    EXPECT_EQ(bytesToGiB(1), 0x1p-30);
    // Beyond 2^53 the count is rounded to a double first, then scaled exactly.
    EXPECT_EQ(bytesToGiB(UINT64_MAX), 0x1p34);
}
