/*
 * Checks the conversion between Unix seconds and HTTP dates in both directions. The parser is
 * tried on three accepted layouts and on malformed text, the formatter on the single layout it
 * writes, and then the two are chained so that a written date must read back as the same second.
 */
#include <gtest/gtest.h>

#include "base/http_date.hpp"
#include "base/http_date_parse.hpp"

using hostpulse::parseHTTPDate;

namespace {

// Day numbers are checked against the month and leap year: 29 Feb passes for 2000 but not for
// 1900, which is divisible by 100 and not by 400. A one-digit day is accepted only in the third
// layout, padded to two columns.
TEST(HTTPDateParse, ThreeForms) {
    constexpr std::int64_t k1994 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* text;
        // Failure is an empty optional and not a special number, since -1 is a valid result: the
        // second before the epoch.
        std::optional<std::int64_t> want;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
        {"Sun Nov  6 08:49:37 1994", k1994},
        {"Sun Nov 06 08:49:37 1994", k1994},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
        {"Friday, 01-Jan-38 00:00:00 GMT", 2145916800}, // two-digit years below 69 are 20xx
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        // malformed
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 29 Feb 1900 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseHTTPDate(c.text), c.want) << c.text;
    }
}

TEST(HTTPDateFormat, FixedWidthFields) {
    struct Case {
        std::int64_t t;
        const char* want;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},          {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951825600, "Tue, 29 Feb 2000 12:00:00 GMT"},  {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostpulse::formatHTTPDate(c.t), c.want) << c.t;
    }
}

TEST(HTTPDateParse, ReadsWhatFormatWrites) {
    // The braced list needs one element type for the loop to deduce it, hence the casts. 951782400
    // is midnight at the start of 29 Feb 2000.
    for (std::int64_t t :
         {std::int64_t{1}, std::int64_t{951782400}, std::int64_t{1700000000}, std::int64_t{4102444799}}) {
        EXPECT_EQ(parseHTTPDate(hostpulse::formatHTTPDate(t)), t) << t;
    }
}

} // namespace
