/*
 * Turns cumulative system times into a CPU percentage by comparing each sample with the one
 * before, kept in CPUReadingState under its lock. The first successful reading only stores its
 * sample and reports a failure, which is why primeCPUReading drops the result.
 */
#include "sysinfo/cpu_reading.hpp"

#include <algorithm>
#include <utility>

namespace hostpulse::sysinfo {
CPUSample toCPUSample(const os::SystemTimes& times) {
    // Kernel time is taken to include idle time: user 30, kernel 70 and idle 60 give busy 40 of
    // 100.
    const double busy = times.user + (times.kernel - times.idle);
    return CPUSample{busy, busy + times.idle};
}

double cpuPercentBetween(const CPUSample& before, const CPUSample& after) {
    if (after.busy <= before.busy) return 0;
    // Busy time rose but the total did not: this answers 100 and avoids a division by zero.
    if (after.all <= before.all) return 100;
    return std::clamp((after.busy - before.busy) / (after.all - before.all) * 100, 0.0, 100.0);
}

Result<double> takeCPUReading(CPUReadingState& state, SystemTimesSource source) {
    std::lock_guard guard(state.lock);
    const Result<os::SystemTimes> times = source();
    HOSTPULSE_TRY(times);
    const CPUSample now = toCPUSample(times.value());
    const std::optional<CPUSample> before = std::exchange(state.previous, now);
    if (!before) return Result<double>::fail("no previous CPU reading to compare with");
    return Result<double>::of(cpuPercentBetween(*before, now));
}

void primeCPUReading(CPUReadingState& state) { (void)takeCPUReading(state, os::readSystemTimes); }

Result<double> readCPUPercent(CPUReadingState& state) { return takeCPUReading(state, os::readSystemTimes); }

} // namespace hostpulse::sysinfo
