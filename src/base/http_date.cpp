#include "base/http_date.hpp"

#include "base/civil_time.hpp"

namespace hostpulse {

std::string formatHTTPDate(std::int64_t unixSeconds) {
    const CivilTime t = utcTime(unixSeconds);
    // "Sun, 06 Nov 1994 08:49:37 GMT", written by hand: it goes into every
    // response's head, and printf's cost shows there.
    std::string out;
    out.reserve(29);
    out.append(kShortDayNames[static_cast<std::size_t>(t.weekday % 7)]);
    out += ", ";
    appendZeroPadded(out, t.day, 2);
    out += ' ';
    out.append(kShortMonthNames[static_cast<std::size_t>((t.month + 11) % 12)]);
    out += ' ';
    appendZeroPadded(out, t.year, 4);
    out += ' ';
    appendZeroPadded(out, t.hour, 2);
    out += ':';
    appendZeroPadded(out, t.minute, 2);
    out += ':';
    appendZeroPadded(out, t.second, 2);
    out += " GMT";
    return out;
}

} // namespace hostpulse
