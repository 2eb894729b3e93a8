/*
 * Checks how conditional request headers decide between serving a file, a 304 and a 412. A list of
 * header fields, a method and a modification time go through evaluateConditions(), and show()
 * turns the outcome into a short word to compare with the table. The cases pin the precedence:
 * If-Match hides If-Unmodified-Since, and If-None-Match hides If-Modified-Since, even when the
 * hidden one would decide otherwise. Directories have a narrower check of their own, tested last.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "http/static/conditions.hpp"

using namespace hostpulse::staticsite;
using hostpulse::http::Headers;

namespace {

constexpr std::int64_t kMod = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
constexpr const char* kAtMod = "Sun, 06 Nov 1994 08:49:37 GMT";
// One second to either side of kMod, the smallest step an HTTP date can express. kAfter uses the
// older form with a two-digit year, so it tests the reading of that form as well.
constexpr const char* kBefore = "Sun, 06 Nov 1994 08:49:36 GMT";
constexpr const char* kAfter = "Sunday, 06-Nov-94 08:49:38 GMT";

// set() replaces an earlier value, so a name may appear once in the list.
Headers headers(std::initializer_list<std::pair<const char*, const char*>> fields) {
    Headers h;
    for (const auto& [name, value] : fields) h.set(name, value);
    return h;
}

// useRange shows only when the request goes ahead; for 304 and 412 it is not looked at.
std::string show(const ConditionResult& r) {
    switch (r.outcome) {
    case Precondition::Failed: return "412";
    case Precondition::NotModified: return "304";
    case Precondition::Proceed: break;
    }
    return r.useRange ? "go" : "go, no range";
}

// Tags in If-Match and If-None-Match match no file, so a tag alone gives 412 in the first and is
// passed over in the second; only * matches. A modification time of nullopt leaves the other date
// conditions without effect, but makes If-Range fail, which drops the range.
TEST(Conditions, Table) {
    struct Case {
        const char* label;
        Headers h;
        const char* method;
        std::optional<std::int64_t> mod;
        const char* want;
    } cases[] = {
        {"none", headers({}), "GET", kMod, "go"},
        {"If-Match *", headers({{"If-Match", "*"}}), "GET", kMod, "go"},
        {"If-Match * after a tag", headers({{"If-Match", "\"a\", *"}}), "GET", kMod, "go"},
        {"If-Match tag", headers({{"If-Match", "\"abc\""}}), "GET", kMod, "412"},
        {"If-Match garbage before *", headers({{"If-Match", "abc, *"}}), "GET", kMod, "412"},
        {"If-Match wins over If-Unmodified-Since", headers({{"If-Match", "*"}, {"If-Unmodified-Since", kBefore}}),
         "GET", kMod, "go"},
        {"If-Unmodified-Since earlier", headers({{"If-Unmodified-Since", kBefore}}), "PUT", kMod, "412"},
        {"If-Unmodified-Since equal", headers({{"If-Unmodified-Since", kAtMod}}), "GET", kMod, "go"},
        {"If-Unmodified-Since unparseable", headers({{"If-Unmodified-Since", "yesterday"}}), "GET", kMod, "go"},
        {"If-Unmodified-Since without a time", headers({{"If-Unmodified-Since", kBefore}}), "GET", std::nullopt, "go"},
        {"If-None-Match * GET", headers({{"If-None-Match", "*"}}), "GET", kMod, "304"},
        {"If-None-Match * HEAD", headers({{"If-None-Match", "*"}}), "HEAD", kMod, "304"},
        {"If-None-Match * POST", headers({{"If-None-Match", "*"}}), "POST", kMod, "412"},
        {"If-None-Match tags", headers({{"If-None-Match", "\"a\", W/\"b\""}}), "GET", kMod, "go"},
        {"If-None-Match wins over If-Modified-Since",
         headers({{"If-None-Match", "\"a\""}, {"If-Modified-Since", kAtMod}}), "GET", kMod, "go"},
        {"If-Modified-Since equal", headers({{"If-Modified-Since", kAtMod}}), "GET", kMod, "304"},
        {"If-Modified-Since later (rfc850)", headers({{"If-Modified-Since", kAfter}}), "GET", kMod, "304"},
        {"If-Modified-Since earlier", headers({{"If-Modified-Since", kBefore}}), "GET", kMod, "go"},
        {"If-Modified-Since asctime", headers({{"If-Modified-Since", "Sun Nov  6 08:49:37 1994"}}), "GET", kMod, "304"},
        {"If-Modified-Since only for GET and HEAD", headers({{"If-Modified-Since", kAtMod}}), "POST", kMod, "go"},
        {"If-Modified-Since without a time", headers({{"If-Modified-Since", kAtMod}}), "GET", std::nullopt, "go"},
        {"If-Modified-Since unparseable", headers({{"If-Modified-Since", "Sun, 06 Nov 94"}}), "GET", kMod, "go"},
        {"If-Range equal date", headers({{"If-Range", kAtMod}}), "GET", kMod, "go"},
        {"If-Range other date", headers({{"If-Range", kBefore}}), "GET", kMod, "go, no range"},
        {"If-Range tag", headers({{"If-Range", "\"x\""}}), "GET", kMod, "go, no range"},
        {"If-Range garbage", headers({{"If-Range", "soon"}}), "HEAD", kMod, "go, no range"},
        {"If-Range without a time", headers({{"If-Range", kAtMod}}), "GET", std::nullopt, "go, no range"},
        {"If-Range not looked at for POST", headers({{"If-Range", "\"x\""}}), "POST", kMod, "go"},
        {"empty header is absent", headers({{"If-Match", ""}}), "GET", kMod, "go"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(evaluateConditions(c.h, c.method, c.mod)), c.want) << c.label;
    }
}

// The same fields give "go" in the table above, because If-None-Match wins there. Here it is
// ignored and the equal date alone counts.
TEST(Conditions, DirectoryLooksAtIfModifiedSinceAlone) {
    const Headers h = headers({{"If-None-Match", "\"a\""}, {"If-Modified-Since", kAtMod}});
    EXPECT_TRUE(notModifiedSince(h, "GET", kMod));
    // The directory is now one second newer than the date sent.
    EXPECT_FALSE(notModifiedSince(h, "GET", kMod + 1));
    EXPECT_FALSE(notModifiedSince(h, "DELETE", kMod));
}

} // namespace
