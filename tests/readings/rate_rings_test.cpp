/*
 * Appends numbered steps to rings of a fixed capacity, then checks which steps a slice of them
 * holds and how the slice reads as JSON. Step numbers keep rising while the places are reused, so
 * a reader can ask for the steps from a given number on. Small rings are used to make them wrap
 * after a few steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "readings/rate_rings.hpp"

namespace hostpulse::readings {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Steps 100.. with core 0 busy = the step's offset and one interface.
RateRings filled(std::size_t capacity, int steps) {
    RateRings r = makeRings(capacity);
    for (int i = 0; i < steps; ++i) {
        // Step 103 (i = 3) is thus at time 1006, with core 0 at 3 and eth0 receiving 30.
        appendStep(r, 100 + static_cast<std::uint64_t>(i), 1000.0 + 2 * i, {double(i), 50},
                   {{"eth0", double(i * 10), 1}}, {});
    }
    return r;
}

// The capacity is 3600 divided by the step's seconds, rounded down: 3600 / 7 = 514.3 gives 514.
TEST(RateRings, AreSizedForAnHourAtStart) {
    EXPECT_EQ(ringCapacity(2), 1800u);
    EXPECT_EQ(ringCapacity(1), 3600u);
    EXPECT_EQ(ringCapacity(7), 514u);
    EXPECT_EQ(ringCapacity(3600), 1u);
}

TEST(RateRings, KeepTheNewestStepsWhenTheyWrap) {
    const RateRings r = filled(4, 7); // steps 100..106; 103..106 kept
    // Seven steps went into four places, so 100 to 102 are overwritten; next is one past the
    // newest, and next - first is the number held.
    EXPECT_EQ(r.first, 103u);
    EXPECT_EQ(r.next, 107u);
    const HistorySlice all = sliceSince(r, 2, std::nullopt);
    EXPECT_EQ(all.first, 103u);
    EXPECT_EQ(all.time, (std::vector<double>{1006, 1008, 1010, 1012}));
    ASSERT_EQ(all.cpu.size(), 2u);
    EXPECT_EQ(all.cpu[0], (std::vector<float>{3, 4, 5, 6}));
    ASSERT_EQ(all.network.size(), 1u);
    EXPECT_EQ(all.network[0].first, (std::vector<float>{30, 40, 50, 60}));
}

// The number asked for is itself included: 105 gives steps 105 and 106. A number equal to next
// gives an empty slice, and one outside first to next gives all four steps.
TEST(RateRings, SinceGivesTheNewStepsOrEverythingWhenItIsNoLongerHeld) {
    const RateRings r = filled(4, 7); // holds 103..106, next 107
    struct Case {
        std::optional<std::uint64_t> since;
        std::uint64_t first;
        std::size_t steps;
    } cases[] = {
        {std::nullopt, 103, 4}, {105, 105, 2}, {107, 107, 0}, // nothing new
        {103, 103, 4},          {90, 103, 4},                 // fell behind: everything held
        {5000, 103, 4}, // from a run that numbered further (clock set back): everything, next < since
    };
    for (const Case& c : cases) {
        const HistorySlice s = sliceSince(r, 2, c.since);
        EXPECT_EQ(s.first, c.first) << (c.since ? *c.since : 0);
        EXPECT_EQ(s.next, 107u);
        EXPECT_EQ(s.time.size(), c.steps);
        // A core keeps its row even with no steps in it: cpu[0] is read for since = 107 too.
        EXPECT_EQ(s.cpu[0].size(), c.steps);
    }
    // With nothing new, no device is listed.
    EXPECT_TRUE(sliceSince(r, 2, 107).network.empty());
}

TEST(RateRings, ADeviceAbsentAtAStepHasNullThere) {
    RateRings r = makeRings(10);
    appendStep(r, 1, 0, {1}, {{"eth0", 5, 6}}, {{"sda", 7, 8}});
    // wlan0 first appears here, so its place for step 1 must read as null although nothing was
    // ever stored for it then.
    appendStep(r, 2, 2, {1}, {{"eth0", 5, 6}, {"wlan0", 9, 9}}, {});
    appendStep(r, 3, 4, {1}, {{"wlan0", 1, 1}}, {{"sda", 7, 8}});
    const std::string json = historyAnswer(sliceSince(r, 2, std::nullopt));
    EXPECT_EQ(json, "{\"step_seconds\":2,\"first\":1,\"next\":4,\"time\":[0,2,4],\"cpu\":[[1,1,1]],"
                    "\"network\":[{\"name\":\"eth0\",\"receive\":[5,5,null],\"transmit\":[6,6,null]},"
                    "{\"name\":\"wlan0\",\"receive\":[null,9,1],\"transmit\":[null,9,1]}],"
                    "\"disks\":[{\"name\":\"sda\",\"read\":[7,null,7],\"write\":[8,null,8]}]}\n");
    // Since step 3: eth0 was absent all along and is left out.
    EXPECT_EQ(sliceSince(r, 2, 3).network.size(), 1u);
}

// Near 123456789 floats lie 8 apart, and the nearest is 123456792. The core's 12.34 must not come
// out with a float's stray digits, NaN becomes null, and a device rate of 0.4 is written as 0.
// Times are kept as doubles, since a float could not hold the half second.
TEST(RateRings, FiguresReadAsTheyWereMeantThoughKeptAsFloats) {
    RateRings r = makeRings(10);
    appendStep(r, 1, 1765900000.5, {12.34, kNaN}, {{"eth0", 123456789, 0.4}}, {});
    EXPECT_EQ(historyAnswer(sliceSince(r, 2, std::nullopt)),
              "{\"step_seconds\":2,\"first\":1,\"next\":2,\"time\":[1765900000.5],\"cpu\":[[12.34],[null]],"
              "\"network\":[{\"name\":\"eth0\",\"receive\":[123456792],\"transmit\":[0]}],\"disks\":[]}\n");
}

TEST(RateRings, TrackABoundedNumberOfDevicesAndReuseTheSlotsOfGoneOnes) {
    RateRings r = makeRings(5);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kMaxTrackedDevices + 4; ++i) names.push_back("veth" + std::to_string(i));
    std::vector<DeviceRate> all;
    for (const auto& n : names) all.push_back({n, 1, 1});
    appendStep(r, 1, 0, {}, all, {});
    EXPECT_EQ(sliceSince(r, 1, std::nullopt).network.size(), kMaxTrackedDevices);
    const std::size_t bytes = ringBytes(r);
    // All of them gone for the rings' whole span: new ones take their slots.
    for (std::uint64_t n = 2; n <= 6; ++n) appendStep(r, n, 0, {}, {}, {});
    appendStep(r, 7, 0, {}, {{"new0", 3, 3}}, {});
    const HistorySlice s = sliceSince(r, 1, 7);
    ASSERT_EQ(s.network.size(), 1u);
    EXPECT_EQ(s.network[0].name, "new0");
    EXPECT_EQ(ringBytes(r), bytes); // no growth
}

} // namespace
} // namespace hostpulse::readings
