#include <gtest/gtest.h>

#include "metrics/machine_families.hpp"

namespace hostpulse::metrics {
namespace {

// A counter that reads lower than before would look like a restart to
// Prometheus; each mode holds at the highest value shown, and moves on when
// the system's figure passes it again.
TEST(CpuCounters, NeverGoBelowWhatWasShown) {
    struct Step {
        CpuCounters read;
        CpuCounters shown;
    } steps[] = {
        {{1000, 500, 10000}, {1000, 500, 10000}},
        {{1100, 600, 9950}, {1100, 600, 10000}},  // idle stepped back (iowait)
        {{1200, 590, 10100}, {1200, 600, 10100}}, // system stepped back
        {{1300, 700, 10200}, {1300, 700, 10200}},
    };
    CpuCounterFloor floor;
    for (const auto& s : steps) {
        const CpuCounters c = monotonicCpuCounters(floor, s.read);
        EXPECT_EQ(c.user, s.shown.user);
        EXPECT_EQ(c.system, s.shown.system);
        EXPECT_EQ(c.idle, s.shown.idle);
    }
}

} // namespace
} // namespace hostpulse::metrics
