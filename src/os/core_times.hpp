#pragma once
// Each logical processor's accumulated times, in the system's own integer
// units (Linux: USER_HZ ticks; Windows: 100-nanosecond units), so a counter
// in seconds is formed by one division.
#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

struct CoreTimes {
    std::uint64_t user = 0;   // Linux: user + nice
    std::uint64_t system = 0; // kernel time outside idle (Linux: system + irq + softirq + steal)
    std::uint64_t idle = 0;   // Linux: idle + iowait
};

// Units of CoreTimes per second.
std::uint64_t coreTimeUnitsPerSecond();

// One entry per logical processor, in processor order; `out` is replaced
// (its storage reused).
Status readCoreTimes(std::vector<CoreTimes>& out);

} // namespace hostpulse::os
