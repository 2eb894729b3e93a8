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
        {{10, 5, 100}, {10, 5, 100}},
        {{11, 6, 99.5}, {11, 6, 100}},   // idle stepped back (iowait)
        {{12, 5.9, 101}, {12, 6, 101}},  // system stepped back
        {{13, 7, 102}, {13, 7, 102}},
    };
    CpuCounterFloor floor;
    for (const auto& s : steps) {
        const CpuCounters c = monotonicCpuCounters(floor, s.read);
        EXPECT_DOUBLE_EQ(c.user, s.shown.user);
        EXPECT_DOUBLE_EQ(c.system, s.shown.system);
        EXPECT_DOUBLE_EQ(c.idle, s.shown.idle);
    }
}

} // namespace
} // namespace hostpulse::metrics
