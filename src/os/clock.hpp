#pragma once
// The wall clock and the local time zone.
#include <cstdint>

#include "base/civil_time.hpp"

namespace hostpulse::os {

// Seconds since the Unix epoch, now.
std::int64_t unixNow();

// The given Unix time broken down in the local time zone.
CivilTime localTime(std::int64_t unixSeconds);

} // namespace hostpulse::os
