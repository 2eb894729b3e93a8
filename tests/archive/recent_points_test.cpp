// The recent points' row format: entries round-trip, damaged rows are refused.
#include <gtest/gtest.h>

#include "archive/recent_points.hpp"
#include "archive/store.hpp"

namespace hostpulse::archive {
namespace {

// Compares field by field, so a field that the row format loses or swaps makes the entry differ.
bool same(const RecentEntry& a, const RecentEntry& b) {
    return a.tier == b.tier && a.series == b.series && a.start == b.start && a.step == b.step && a.first == b.first &&
           a.values == b.values;
}

TEST(RecentPoints, EntriesReadBackAsWritten) {
    // The first entry has one value for each point, with a repeat, a negative and a number too big
    // for 32 bits. The last has no values and a negative start, and must still come back as an
    // entry.
    const std::vector<RecentEntry> entries{
        {kStepTier, 1, 1765900800, 2, 0, {0, 5, 5, -3, 9000000000000}},
        {kMinuteTier, 300, 1765900800, 60, 1439, {-7, 2, 11, -7, 3, 11}}, // (min, avg, max) twice
        {kHourTier, 2, -3600, 3600, 0, {}},
    };
    std::vector<RecentEntry> back;
    ASSERT_TRUE(decodeRecent(encodeRecent(entries), back));
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(same(back[i], entries[i])) << i;
}

TEST(RecentPoints, DamagedRowsAreRefused) {
    // One point of the minute tier, so its three values are its min, avg and max.
    const std::string good = encodeRecent({{kMinuteTier, 4, 1765900800, 60, 0, {1, 2, 3}}});
    // The encoder takes the malformed entries as they are, and the refusal is the decoder's. The
    // last row gives its length, 7, because a string made from the literal alone would end at its
    // first zero byte.
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 1)},
        {"an unknown tier", std::string("\x07") + good.substr(1)},
        {"an aggregate point without its max", encodeRecent({{kMinuteTier, 4, 0, 60, 0, {1, 2}}})},
        {"a step of zero", encodeRecent({{kStepTier, 4, 0, 0, 0, {1}}})},
        {"a length past the row", std::string("\x00\x02\x00\x04\x00\x7f\x02", 7)},
    };
    for (const auto& c : cases) {
        std::vector<RecentEntry> out;
        EXPECT_FALSE(decodeRecent(c.data, out)) << c.what;
    }
}

} // namespace
} // namespace hostpulse::archive
