/*
 * Converts between calendar dates and day counts in integer arithmetic, and writes padded
 * decimals. Both date conversions start the year in March, which puts the leap day last, and work
 * in 400-year eras of 146097 days, after which the calendar repeats.
 */
#include "base/civil_time.hpp"

namespace hostpulse {

std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February belong to the year before: 2024-02-29 is the last day of the year begun
    // in March 2023.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilTime utcTime(std::int64_t unixSeconds) {
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secs = unixSeconds % 86400;
    // Division truncates toward zero, so times before 1970 borrow a day: -1 becomes day -1, second
    // 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // The inverse of daysFromCivil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    // The remainder can be as low as -6; adding 11 keeps it positive, and day 0 gives 4.
    const std::int64_t weekday = ((days % 7) + 11) % 7; // 1970-01-01 was a Thursday
    return CivilTime{static_cast<int>(y),
                     static_cast<int>(m),
                     static_cast<int>(d),
                     static_cast<int>(secs / 3600),
                     static_cast<int>(secs / 60 % 60),
                     static_cast<int>(secs % 60),
                     static_cast<int>(weekday)};
}

void appendZeroPadded(std::string& out, int value, int width) {
    char digits[12];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned stays defined for the lowest int, whose magnitude no int can hold.
    unsigned v = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) out += '-';
    // The sign takes one place of the width: -5 at width 4 gives -005.
    for (int i = negative ? n + 1 : n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

} // namespace hostpulse
