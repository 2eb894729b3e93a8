/*
 * Reads a date by trying three fixed layouts in turn, each from the start of the text with its own
 * cursor. The cursor remembers the first failure and turns later steps into no-ops, so a layout is
 * written as a plain list of steps and its result is checked once at the end. Fields that were
 * read then pass a range check before they become seconds.
 */
#include "base/http_date_parse.hpp"

#include <array>

#include "base/civil_time.hpp"

namespace hostpulse {
namespace {

constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// A cursor over the text; every step either consumes what it expects or fails.
struct Scanner {
    std::string_view s;
    // Once false it stays false, and the numbers and indexes returned from then on are
    // placeholders that must not be used.
    bool ok = true;

    void literal(std::string_view lit) {
        // Matching is exact, including case; substr shortens itself when less text is left, so a
        // short rest simply compares unequal.
        if (ok && s.substr(0, lit.size()) == lit) {
            s.remove_prefix(lit.size());
        } else {
            ok = false;
        }
    }
    // Exactly `width` decimal digits.
    int digits(std::size_t width) {
        if (!ok || s.size() < width) {
            ok = false;
            return 0;
        }
        int v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            char c = s[i];
            if (c < '0' || c > '9') {
                ok = false;
                return 0;
            }
            v = v * 10 + (c - '0');
        }
        s.remove_prefix(width);
        return v;
    }
    // One of the names; returns its index.
    template <std::size_t N>
    int name(const std::array<std::string_view, N>& names) {
        if (!ok) return 0;
        for (std::size_t i = 0; i < N; ++i) {
            // The first name that is a prefix wins, which is enough as no name in these tables
            // begins another. "Sunday" does match "Sun" in the short table, but the literal after
            // it then fails on "day".
            if (s.substr(0, names[i].size()) == names[i]) {
                s.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        }
        ok = false;
        return 0;
    }
    // Text left over after the last field makes the whole date fail.
    void end() {
        if (!s.empty()) ok = false;
    }
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<std::int64_t> toUnix(const Fields& f) {
    // The month is tested first because daysInMonth relies on it. Hours, minutes and seconds need
    // no lower bound, as the scanner reads no sign; a leap second written as 60 is refused.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    // The weekday is checked for its form only, as lenient readers of these dates do.
    return daysFromCivil(f.year, f.month, f.day) * 86400 + std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 +
           f.second;
}

void clock(Scanner& sc, Fields& f) {
    f.hour = sc.digits(2);
    sc.literal(":");
    f.minute = sc.digits(2);
    sc.literal(":");
    f.second = sc.digits(2);
}

std::optional<std::int64_t> imfFixdate(std::string_view text) {
    Scanner sc{text};
    Fields f;
    sc.name(kShortDayNames);
    sc.literal(", ");
    f.day = sc.digits(2);
    sc.literal(" ");
    // Names are indexed from 0 and months from 1. A failed lookup also yields 1 here, which does
    // no harm because the failure flag is tested before the fields are used.
    f.month = sc.name(kShortMonthNames) + 1;
    sc.literal(" ");
    f.year = sc.digits(4);
    sc.literal(" ");
    clock(sc, f);
    sc.literal(" GMT");
    sc.end();
    return sc.ok ? toUnix(f) : std::nullopt;
}

std::optional<std::int64_t> rfc850(std::string_view text) {
    Scanner sc{text};
    Fields f;
    sc.name(kLongDays);
    sc.literal(", ");
    f.day = sc.digits(2);
    sc.literal("-");
    f.month = sc.name(kShortMonthNames) + 1;
    sc.literal("-");
    const int yy = sc.digits(2);
    sc.literal(" ");
    clock(sc, f);
    sc.literal(" GMT");
    sc.end();
    // Two-digit years: 69..99 are 1969..1999, 00..68 are 2000..2068.
    f.year = yy >= 69 ? 1900 + yy : 2000 + yy;
    return sc.ok ? toUnix(f) : std::nullopt;
}

std::optional<std::int64_t> asctime(std::string_view text) {
    Scanner sc{text};
    Fields f;
    sc.name(kShortDayNames);
    sc.literal(" ");
    f.month = sc.name(kShortMonthNames) + 1;
    sc.literal(" ");
    // The day is two digits or a blank and one digit.
    if (sc.ok && !sc.s.empty() && sc.s[0] == ' ') {
        sc.s.remove_prefix(1);
        f.day = sc.digits(1);
    } else {
        f.day = sc.digits(2);
    }
    sc.literal(" ");
    clock(sc, f);
    sc.literal(" ");
    f.year = sc.digits(4);
    sc.end();
    return sc.ok ? toUnix(f) : std::nullopt;
}

} // namespace

// The order does not affect the result, as no text fits two layouts: after the day name come a
// comma, the rest of a long name, or a blank. A well-formed date that does not exist fails its own
// layout's range check and then the other layouts' form.
std::optional<std::int64_t> parseHTTPDate(std::string_view text) {
    if (auto t = imfFixdate(text)) return t;
    if (auto t = rfc850(text)) return t;
    return asctime(text);
}

} // namespace hostpulse
