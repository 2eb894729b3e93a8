/*
 * Reads the system clock in Unix seconds and splits such a time into local calendar fields.
 */
#include "os/clock.hpp"

#include <ctime>

namespace hostpulse::os {
namespace {
CivilTime fromTm(const std::tm& t) {
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday};
}
} // namespace

std::int64_t unixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

CivilTime localTime(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromTm(tm);
}

} // namespace hostpulse::os
