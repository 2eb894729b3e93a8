/*
 * Feeds Range headers to parseRange and checks the reply parts built from byte ranges: the
 * Content-Range value, the multipart body and its boundary. Ranges travel as start and length,
 * while the header and Content-Range name the last byte, so many rows turn on that difference of
 * one. The multipart test joins the planned heads, the file slices and the tail, then compares the
 * sum with the length promised up front.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/static/ranges.hpp"

using namespace hostpulse::staticsite;

namespace {

// A Ranges outcome with an empty list comes out as "", which keeps a header that asks for nothing
// apart from "no overlap" and "invalid".
std::string show(const ParsedRanges& p) {
    switch (p.outcome) {
    case RangeOutcome::Invalid: return "invalid";
    case RangeOutcome::NoOverlap: return "no overlap";
    case RangeOutcome::Ranges: break;
    }
    std::string s;
    for (const ByteRange& r : p.ranges) {
        s += '[';
        s += std::to_string(r.start);
        s += '+';
        s += std::to_string(r.length);
        s += ']';
    }
    return s;
}

TEST(RangeParse, Table) {
    // For 10 bytes, "bytes=-3" means the last three, so start 7 and length 3; "bytes=-30" is cut
    // to the whole file. A range past the end is dropped as long as another one overlaps, but one
    // malformed part spoils the whole header.
    struct Case {
        const char* header;
        std::int64_t size;
        const char* want;
    } cases[] = {
        {"", 10, ""},
        {"bytes=", 10, ""},
        {"bytes= , ,", 10, ""},
        {"bytes=0-0", 10, "[0+1]"},
        {"bytes=0-9", 10, "[0+10]"},
        {"bytes=2-", 10, "[2+8]"},
        {"bytes=-3", 10, "[7+3]"},
        {"bytes=-30", 10, "[0+10]"},
        {"bytes=5-100", 10, "[5+5]"},
        {"bytes= 0 - 1 ,\t4-5 ", 10, "[0+2][4+2]"},
        {"bytes=0-1,,4-5", 10, "[0+2][4+2]"},
        {"bytes=4-5,0-1", 10, "[4+2][0+2]"},
        {"bytes=0-9,0-9", 10, "[0+10][0+10]"},
        {"bytes=10-", 10, "no overlap"},
        {"bytes=10-20,30-", 10, "no overlap"},
        {"bytes=10-,0-0", 10, "[0+1]"},
        {"bytes=-0", 10, "no overlap"},
        {"bytes=0-", 0, "no overlap"},
        {"bytes=-5", 0, "no overlap"},
        // malformed
        {"bits=0-1", 10, "invalid"},
        {"Bytes=0-1", 10, "invalid"},
        {"bytes 0-1", 10, "invalid"},
        {"bytes=5", 10, "invalid"},
        {"bytes=-", 10, "invalid"},
        {"bytes=5-4", 10, "invalid"},
        {"bytes=a-4", 10, "invalid"},
        {"bytes=0-x", 10, "invalid"},
        {"bytes=--5", 10, "invalid"},
        {"bytes=+1-2", 10, "invalid"},
        {"bytes=0-1,5", 10, "invalid"},
        {"bytes=99999999999999999999-", 10, "invalid"},
        {"bytes=10-5", 10, "invalid"}, // a > b is checked before the size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(parseRange(c.header, c.size)), c.want) << c.header << " of " << c.size;
    }
}

TEST(RangeParse, ContentRange) {
    EXPECT_EQ(contentRange({0, 1}, 10), "bytes 0-0/10");
    EXPECT_EQ(contentRange({7, 3}, 10), "bytes 7-9/10");
}

TEST(Multipart, PlanLengthMatchesTheBodyItDescribes) {
    const std::string file = "0123456789";
    const std::vector<ByteRange> ranges = {{0, 2}, {4, 2}};
    const MultipartPlan plan = planMultipart(ranges, 10, "text/plain; charset=utf-8", "b0undary");
    std::string body;
    // From the second head on, the text starts with the CRLF that closes the slice before it, so
    // head and slice are joined with nothing in between.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        body += plan.heads[i] +
                file.substr(static_cast<std::size_t>(ranges[i].start), static_cast<std::size_t>(ranges[i].length));
    }
    body += plan.tail;
    EXPECT_EQ(body, "--b0undary\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01"
                    "\r\n--b0undary\r\nContent-Range: bytes 4-5/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n45"
                    "\r\n--b0undary--\r\n");
    EXPECT_EQ(plan.length, static_cast<std::int64_t>(body.size()));
}

TEST(Multipart, BoundaryIsSixtyLowerHexDigitsAndVaries) {
    const std::string a = randomBoundary();
    const std::string b = randomBoundary();
    ASSERT_EQ(a.size(), 60u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

} // namespace
