#pragma once
// Calendar arithmetic without the OS: a moment broken down into its civil
// fields, the day and month names of HTTP dates, and zero-padded digits.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostpulse {

struct CivilTime {
    int year = 0;    // e.g. 2024
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
    int weekday = 0; // 0 = Sunday
};

inline constexpr std::array<std::string_view, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::array<std::string_view, 12> kShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

// The given Unix time broken down in UTC.
CivilTime utcTime(std::int64_t unixSeconds);

// Appends `value` with at least `width` digits, zero-padded, as "%0*d" writes
// it (a negative value gets its "-" first).
void appendZeroPadded(std::string& out, int value, int width);

} // namespace hostpulse
