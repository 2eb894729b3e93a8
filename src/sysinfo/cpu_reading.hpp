#pragma once
// The CPU reading: the busy percentage of all processors together over the span
// since the previous reading by any caller in the process.
#include <mutex>
#include <optional>

#include "base/result.hpp"
#include "os/system_times.hpp"

namespace hostpulse::sysinfo {

// Busy and total processor seconds at one moment.
struct CPUSample {
    double busy = 0;
    double all = 0;
};

// busy = user + (kernel - idle), all = busy + idle.
CPUSample toCPUSample(const os::SystemTimes& times);

// The busy percentage between two samples: 0 when busy did not grow, else 100
// when all did not grow, else the ratio clamped to [0, 100], tested in that order.
double cpuPercentBetween(const CPUSample& before, const CPUSample& after);

using SystemTimesSource = Result<os::SystemTimes> (*)();

// The stored previous sample behind its lock. The process has one, owned by the
// app and shared by the sampler and /system_info; tests make their own.
struct CPUReadingState {
    std::mutex lock;
    std::optional<CPUSample> previous;
};

// Takes the system times while holding the state's lock, so readings that
// overlap are ordered as they are stored and never see time run backwards.
// Fails, keeping the stored sample, when the source fails; fails after
// storing its sample when none was stored.
Result<double> takeCPUReading(CPUReadingState& state, SystemTimesSource source);

// Stores the first sample, so the first reading covers the span since the
// process started. Called first thing in main.
void primeCPUReading(CPUReadingState& state);

// A CPU reading of the machine against `state`.
Result<double> readCPUPercent(CPUReadingState& state);

} // namespace hostpulse::sysinfo
