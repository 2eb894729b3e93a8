#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/codec.hpp"

namespace hostpulse::archive {
namespace {

std::vector<std::int64_t> roundTrip(const std::vector<std::int64_t>& values) {
    BlockEncoder block;
    for (const auto v : values) appendValue(block, v);
    EXPECT_EQ(block.count, values.size());
    std::vector<std::int64_t> out;
    const Status decoded = decodeBlock(block.bytes, block.count, out);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.message());
    return out;
}

TEST(Codec, ValuesComeBackAsTheyWent) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::vector<std::int64_t>> cases = {
        {},
        {0},
        {5, 5, 5, 5, 5, 5},
        {1, -1, 2, -2, 300, -300, 0},
        {lo, hi, lo, 0, hi},
        {100000000000, 100000004096, 100000008192, 99999999999},
    };
    for (const auto& values : cases) EXPECT_EQ(roundTrip(values), values);
}

TEST(Codec, EveryPrefixOfAGrowingBlockDecodes) {
    BlockEncoder block;
    std::vector<std::int64_t> appended;
    for (std::int64_t v : {7, 7, 9, -4, 1000, 1000, 3}) {
        appendValue(block, v);
        appended.push_back(v);
        std::vector<std::int64_t> out;
        ASSERT_TRUE(decodeBlock(block.bytes, block.count, out));
        EXPECT_EQ(out, appended);
    }
}

TEST(Codec, BytesThatDoNotHoldTheCountFailAndLeaveTheOutputAlone) {
    BlockEncoder block;
    for (std::int64_t v : {1, 200000, 3}) appendValue(block, v);
    struct Case {
        std::string bytes;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {block.bytes, 4},                                   // fewer values than said
        {block.bytes, 2},                                   // more bytes than values
        {block.bytes.substr(0, block.bytes.size() - 1), 3}, // cut inside a value
        {std::string(11, '\xff'), 1},                       // a varint past 64 bits
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> out = {42};
        EXPECT_FALSE(decodeBlock(c.bytes, c.count, out));
        EXPECT_EQ(out, std::vector<std::int64_t>{42});
    }
}

} // namespace
} // namespace hostpulse::archive
