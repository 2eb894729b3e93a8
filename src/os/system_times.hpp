#pragma once
// The system's accumulated processor times, summed over all processors.
#include <cstdint>

#include "base/result.hpp"

namespace hostpulse::os {

// In the system's own integer units (Linux: USER_HZ ticks; Windows:
// 100-nanosecond units), so a figure in seconds is formed by one division.
// As on Windows, kernel includes idle.
struct SystemTimeUnits {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

// Units of SystemTimeUnits per second.
std::uint64_t systemTimeUnitsPerSecond();

Result<SystemTimeUnits> readSystemTimeUnits();

// Seconds since boot. As on Windows, kernel includes idle, so the busy time is
// user + (kernel - idle) on every platform.
struct SystemTimes {
    double idle = 0;
    double kernel = 0;
    double user = 0;
};

// The units above, each divided once.
Result<SystemTimes> readSystemTimes();

} // namespace hostpulse::os
