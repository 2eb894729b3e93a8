#include "common/http_date.hpp"


#include "platform/clock.hpp"

namespace hostpulse {
namespace {

// At least `width` digits, zero-padded, as "%0*d" writes them (with a leading
// "-" for a negative value).
void appendDigits(std::string& out, int value, int width) {
    char buf[16];
    int n = 0;
    const bool negative = value < 0;
    unsigned v = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) out += '-';
    for (int i = negative ? n + 1 : n; i < width; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

} // namespace

std::string formatHTTPDate(std::int64_t unixSeconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::CivilTime t = platform::utcTime(unixSeconds);
    // "Sun, 06 Nov 1994 08:49:37 GMT", written by hand: it goes into every
    // response's head, and printf's cost shows there.
    std::string out;
    out.reserve(29);
    out.append(kDays[t.weekday % 7], 3);
    out += ", ";
    appendDigits(out, t.day, 2);
    out += ' ';
    out.append(kMonths[(t.month + 11) % 12], 3);
    out += ' ';
    appendDigits(out, t.year, 4);
    out += ' ';
    appendDigits(out, t.hour, 2);
    out += ':';
    appendDigits(out, t.minute, 2);
    out += ':';
    appendDigits(out, t.second, 2);
    out += " GMT";
    return out;
}

} // namespace hostpulse
