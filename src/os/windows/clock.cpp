/*
 * Reads the current Unix time and splits a given one into local calendar fields.
 */
#include "os/clock.hpp"

#include <ctime>

namespace hostpulse::os {
namespace {
CivilTime fromTm(const std::tm& t) {
    // tm counts years from 1900 and months from 0: 124 and 0 give 2024 and 1.
    return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday};
}
} // namespace

std::int64_t unixNow() { return static_cast<std::int64_t>(_time64(nullptr)); }

CivilTime localTime(std::int64_t unixSeconds) {
    __time64_t t = unixSeconds;
    std::tm tm{};
    _localtime64_s(&tm, &t);
    return fromTm(tm);
}

} // namespace hostpulse::os
