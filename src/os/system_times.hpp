#pragma once
// The system's accumulated processor times, summed over all processors.
#include "base/result.hpp"

namespace hostpulse::os {

// Seconds since boot. As on Windows, kernel includes idle, so the busy time is
// user + (kernel - idle) on every platform.
struct SystemTimes {
    double idle = 0;
    double kernel = 0;
    double user = 0;
};

Result<SystemTimes> readSystemTimes();

} // namespace hostpulse::os
