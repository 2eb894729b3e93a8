#pragma once
// Wall-clock time broken down in the local time zone or in UTC.
#include <cstdint>

namespace hostpulse::platform {

struct CivilTime {
    int year = 0;    // e.g. 2024
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
    int weekday = 0; // 0 = Sunday
};

// Seconds since the Unix epoch, now.
std::int64_t unixNow();

// The given Unix time broken down in the local time zone.
CivilTime localTime(std::int64_t unixSeconds);

// The given Unix time broken down in UTC.
CivilTime utcTime(std::int64_t unixSeconds);

} // namespace hostpulse::platform
