#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/codec.hpp"

namespace hostpulse::archive {
namespace {

constexpr auto lo = std::numeric_limits<std::int64_t>::min();
constexpr auto hi = std::numeric_limits<std::int64_t>::max();

BlockEncoder encode(const std::vector<std::int64_t>& values) {
    BlockEncoder block;
    for (const auto v : values) appendValue(block, v);
    return block;
}

std::vector<std::int64_t> roundTrip(const std::vector<std::int64_t>& values) {
    const BlockEncoder block = encode(values);
    EXPECT_EQ(block.count, values.size());
    std::vector<std::int64_t> out;
    const Status decoded = decodeBlock(block.bytes, block.count, out);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.message());
    return out;
}

// Bytes from bits written out as 0 and 1 (spaces between tokens), the last
// byte padded with zeros.
std::string fromBits(const std::string& text) {
    std::string bytes;
    unsigned at = 0;
    for (const char c : text) {
        if (c == ' ') continue;
        if (at % 8 == 0) bytes.push_back('\0');
        if (c == '1') bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) | (0x80U >> (at % 8)));
        ++at;
    }
    return bytes;
}

std::vector<std::int64_t> repeated(std::size_t n, std::int64_t v) { return std::vector<std::int64_t>(n, v); }

std::vector<std::int64_t> alternating(std::size_t n, std::int64_t a, std::int64_t b) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(i % 2 == 0 ? a : b);
    return out;
}

// Every width class at its edges: the zig-zagged differences 1, 16, 17, 272,
// 273, 4368, 4369, 69904, 69905, 16847120, 16847121, 4311814416, 4311814417,
// 281479288525072, 281479288525073 and the largest (each has 3 low zero bits
// at most, so no shift comes in between).
std::vector<std::int64_t> classEdges() {
    std::vector<std::int64_t> out;
    const std::int64_t differences[] = {-1,
                                        8,
                                        -9,
                                        136,
                                        -137,
                                        2184,
                                        -2185,
                                        34952,
                                        -34953,
                                        8423560,
                                        -8423561,
                                        2155907208,
                                        -2155907209,
                                        140739644262536,
                                        -140739644262537,
                                        lo};
    for (const std::int64_t d : differences) {
        out.push_back(d);
        out.push_back(0);
    }
    return out;
}

// Memory in whole pages that now and then moves by a byte or by a large
// power of two: the shift rises, falls and rises again.
std::vector<std::int64_t> pages() {
    std::vector<std::int64_t> out;
    std::int64_t v = 1LL << 33;
    for (std::int64_t i = 0; i < 200; ++i) {
        v += (i % 17 == 16) ? 1 : (i % 23 == 22) ? (1LL << 40) : 4096 * ((i * 7919) % 601 - 300);
        out.push_back(v);
    }
    out.push_back(lo);
    out.push_back(hi);
    return out;
}

TEST(Codec, ValuesComeBackAsTheyWent) {
    std::vector<std::int64_t> mixed = repeated(700, 0);
    for (std::int64_t i = 0; i < 300; ++i) mixed.push_back(i * i * (i % 3 == 0 ? -1 : 1));
    const std::vector<std::vector<std::int64_t>> cases = {
        {},
        {0},
        {5, 5, 5, 5, 5, 5},
        {1, -1, 2, -2, 300, -300, 0},
        {lo, hi, lo, 0, hi},
        {lo, lo, lo, hi, hi, -1, 0, 1},
        {100000000000, 100000004096, 100000008192, 99999999999},
        pages(),
        repeated(5000, 0),            // a long run of zeros in one token
        repeated(1800, 187374579712), // a volume that does not change
        alternating(1801, 0, 10000),  // a core going between idle and busy
        alternating(64, lo, hi),
        classEdges(),
        mixed,
    };
    for (const auto& values : cases) EXPECT_EQ(roundTrip(values), values);
}

TEST(Codec, SteadyAndQuietSeriesCostAlmostNothing) {
    // What the format is for: an hour of a value that never changes, or that
    // changes once, stays a few bytes, whatever the value.
    EXPECT_LE(encode(repeated(1800, 0)).bytes.size(), 4U);
    EXPECT_LE(encode(repeated(1800, 187374579712)).bytes.size(), 12U);
    std::vector<std::int64_t> spike = repeated(900, 0);
    spike.push_back(123456);
    spike.resize(1800, 0);
    EXPECT_LE(encode(spike).bytes.size(), 16U);
    // Page-sized moves of memory cost their size in pages, not in bytes.
    std::vector<std::int64_t> memory;
    for (std::int64_t i = 0; i < 1800; ++i) memory.push_back((1LL << 33) + 4096 * ((i * 7919) % 1000));
    EXPECT_LE(encode(memory).bytes.size(), 1800U * 3);
}

TEST(Codec, EveryPrefixOfAGrowingBlockDecodes) {
    // Runs that grow, end and start again, next to every width class.
    std::vector<std::int64_t> values = {7, 7, 9, -4, 1000, 1000, 3, 3, 3, 3, 3, 3, 3, 3, 3, lo, hi, hi, 0, 0};
    for (const auto v : classEdges()) values.push_back(v);
    for (const auto v : pages()) values.push_back(v);
    BlockEncoder block;
    std::vector<std::int64_t> appended;
    for (const auto v : values) {
        appendValue(block, v);
        appended.push_back(v);
        std::vector<std::int64_t> out;
        const Status decoded = decodeBlock(block.bytes, block.count, out);
        ASSERT_TRUE(decoded) << decoded.message() << " after " << appended.size() << " values";
        EXPECT_EQ(out, appended);
    }
}

TEST(Codec, AClearedBlockStartsOver) {
    BlockEncoder block = encode({1, 1, 1, 50000, 2});
    clearBlock(block);
    for (const std::int64_t v : {4, 4, 4}) appendValue(block, v);
    EXPECT_EQ(block.bytes, encode({4, 4, 4}).bytes);
    EXPECT_EQ(block.count, 3U);
}

TEST(Codec, DecodingAppendsAfterWhatTheOutputHolds) {
    const BlockEncoder block = encode({3, 3, 8});
    std::vector<std::int64_t> out = {-1};
    ASSERT_TRUE(decodeBlock(block.bytes, block.count, out));
    EXPECT_EQ(out, (std::vector<std::int64_t>{-1, 3, 3, 8}));
}

// A difference whose zig-zagged form is `width` bits wide, odd so that no
// shift comes in.
std::int64_t ofWidth(unsigned width) {
    return width == 1 ? -1 : static_cast<std::int64_t>((std::uint64_t{1} << (width - 2)) | 1);
}

TEST(Codec, EachWidthChangeCostsItsCodeAndComesBack) {
    // The mark (10 bits), then per value 1, the width's change from the last
    // (the first from 1) and the value's bits below its top one: a change of 0
    // costs 2 bits, of 1 3, of 2 or 3 4, of 4 to 7 6, of 8 to 15 8, any other
    // the escape (11).
    struct Case {
        std::vector<unsigned> widths;
        std::size_t bits;
    };
    const std::vector<Case> cases = {
        {{1}, 10 + 3},
        {{1, 1, 1}, 10 + 3 * 3},
        {{2}, 10 + 5},                    // +1
        {{3, 2}, 10 + 7 + 5},             // +2, -1
        {{4, 1}, 10 + 8 + 5},             // +3, -3
        {{5, 1}, 10 + 11 + 7},            // +4, -4
        {{8, 1}, 10 + 14 + 7},            // +7, -7
        {{9, 1}, 10 + 17 + 9},            // +8, -8
        {{16, 1}, 10 + 24 + 9},           // +15, -15
        {{17, 1}, 10 + 28 + 12},          // +16 and -16 take the escape
        {{64, 64, 1}, 10 + 75 + 66 + 12}, // the widest value, twice, then the narrowest
        {{1, 64, 63, 60}, 10 + 3 + 75 + 66 + 64},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> values;
        std::int64_t v = 0;
        for (const unsigned w : c.widths) {
            v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(ofWidth(w)));
            values.push_back(v);
        }
        const BlockEncoder block = encode(values);
        EXPECT_EQ(block.bitLength, c.bits) << "widths starting " << c.widths.front() << ", " << c.widths.size();
        EXPECT_EQ(roundTrip(values), values);
    }
    // Every change up to the escape, up and down, from and to each width.
    std::vector<std::int64_t> values;
    std::int64_t v = 0;
    for (unsigned from = 1; from <= 64; ++from) {
        for (unsigned to = from > 16 ? from - 16 : 1; to <= from + 16 && to <= 64; ++to) {
            for (const unsigned w : {from, to}) {
                v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(ofWidth(w)));
                values.push_back(v);
            }
        }
    }
    EXPECT_EQ(roundTrip(values), values);
}

TEST(Codec, TheShiftComesThroughTheWidthEscape) {
    // Page-sized moves: the second agrees on 12 zero bits, so the shift rises
    // to 12 (the escape with 0, then 12 in 6 bits: 18 bits) and the value is
    // 5, not 5 pages; a move of one byte brings it down again.
    const std::vector<std::int64_t> values = {4096 * 3, 4096 * 8, 4096 * 5, 4096 * 5 + 1};
    const BlockEncoder block = encode(values);
    EXPECT_EQ(block.shift, 0U);
    // The mark, 3 pages in 15 bits (+14), the shift token, 5 (4 bits, -11),
    // -3 (3 bits, -1), the shift token back to 0, 1 (2 bits, -1).
    EXPECT_EQ(block.bitLength, 10U + 23 + 18 + 12 + 6 + 18 + 5);
    EXPECT_EQ(roundTrip(values), values);
    // By hand: the shift set to 12, then 3 (w = 3 from 1: +2).
    std::vector<std::int64_t> out;
    ASSERT_TRUE(decodeBlock(fromBits("1111111111 1 1111 0000000 001100 1 10 0 0 10"), 1, out));
    EXPECT_EQ(out, std::vector<std::int64_t>{3 * 4096});
}

TEST(Codec, TheExampleOfTheDocs) {
    // 5 (w = 4 from 1: 10 0 1, then 010), then a run of 3 (0 011).
    EXPECT_EQ(encode({5, 5, 5, 5}).bytes, fromBits("1111111111 1 1001 010 0 011"));
    EXPECT_EQ(encode({5, 5, 5, 5}).bytes, "\xff\xf2\x8c");
}

// Blocks in the format written before the adaptive widths (eight width
// classes), as files on disk hold them: made by that encoder, and one by hand
// that opens with a shift token, nine 1 bits.
TEST(Codec, BlocksOfTheFormerFormatStillDecode) {
    struct Case {
        std::string hex;
        std::vector<std::int64_t> values;
    };
    std::vector<std::int64_t> edges = {-1, 7, -2, 134, -3, 2181, -4, 34948, -5, 8423555, -6, 2155907202, -7};
    edges.push_back(140739644262529);
    edges.push_back(-8);
    const std::vector<Case> cases = {
        {"a4c0", {5, 5, 5, 5}},
        {"862966e14be39ee147", {1, -1, 2, -2, 300, -300, 0}},
        {"fe0002fefeeeefff8c963b1ff80863", // a shift of 12, then 0 again
         {8589934592, 8589946880, 8589955072, 8589926400, 8589926400, 8589926401, 8589926403}},
        {"ff7fffffffffffffffc1fefffffffffffffffd40", {lo, hi, 0, 0}}, // eight 1 bits, then 0
        {"fe00563fc94eef001c1c", repeated(1800, 187374579712)},
        {"82fc01bff8003bfffc0001efffff8000003efffffffc00000001fbfffffffff8000000000003"
         "fbfffffffffffffc0002000202022222",
         edges},
        {"ff8c84", {4096}}, // a shift token first
    };
    for (const auto& c : cases) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < c.hex.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(c.hex.substr(i, 2), nullptr, 16)));
        }
        std::vector<std::int64_t> out;
        const Status decoded = decodeBlock(bytes, c.values.size(), out);
        ASSERT_TRUE(decoded) << c.hex << ": " << decoded.message();
        EXPECT_EQ(out, c.values) << c.hex;
    }
}

TEST(Codec, BytesThatDoNotHoldTheCountFailAndLeaveTheOutputAlone) {
    const BlockEncoder block = encode({1, 200000, 3});
    const BlockEncoder run = encode(repeated(10, 0)); // one token: 0, then 10 in gamma
    const BlockEncoder wide = encode({lo});           // the 64-bit class
    struct Case {
        std::string bytes;
        std::size_t count;
        const char* error;
    };
    const std::vector<Case> cases = {
        {block.bytes, 4, "ends inside value 4 of 4"},
        {block.bytes, 2, "more than its 2 values"},
        {block.bytes.substr(0, block.bytes.size() - 1), 3, "ends inside value"},
        {wide.bytes.substr(0, 8), 1, "ends inside value 1 of 1"},
        {run.bytes, 9, "goes past the block's 9"},
        {run.bytes, 11, "ends inside value 11 of 11"},
        {"", 1, "ends inside value 1 of 1"},
        {std::string(9, '\0'), 1, "longer than 64 bits"}, // a run's length with no end
        {"\x81", 1, "bits set after its 1 values"},       // -1, then padding that is not zero
        {std::string(1, '\0'), 0, "more than its 0 values"},
        {"\x87\xff", 2, "unknown tag at value 2"},   // -1, then 1 and nine ones (the width classes)
        {"\xff\x8c", 1, "ends inside value 1 of 1"}, // a shift token (to 12) and no value after it
        {"", kMaxBlockValues + 1, "more than the most a block holds"},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> out = {42};
        const Status decoded = decodeBlock(c.bytes, c.count, out);
        ASSERT_FALSE(decoded) << c.error;
        EXPECT_NE(decoded.message().find(c.error), std::string::npos) << decoded.message();
        EXPECT_EQ(out, std::vector<std::int64_t>{42});
    }
}

TEST(Codec, MalformedBlocksOfTheAdaptiveWidthsFail) {
    const std::string mark = "1111111111 ";
    const std::string widest = mark + "1 1111 1000000 " + std::string(63, '1'); // w = 64 by the escape
    struct Case {
        std::string bits;
        std::size_t count;
        const char* error;
    };
    const std::vector<Case> cases = {
        // Those that end inside a token end where the zero padding cannot complete it.
        {mark, 1, "ends inside value 1 of 1"},
        {mark + "1 1", 1, "ends inside value 1 of 1"},                   // padded: 10 0 0, +2, 3 bits wide, 1 bit left
        {mark + "1 110 1 1", 1, "ends inside value 1 of 1"},             // inside the change's low bits
        {mark + "1 1111 1", 1, "ends inside value 1 of 1"},              // inside the escape
        {mark + "1 1111 0000000 001100", 1, "ends inside value 1 of 1"}, // a shift, and no value after it
        {mark + "1 1111 0010000 " + std::string(10, '1'), 1, "ends inside value 1"}, // 16 bits wide, 10 of its bits
        {mark + "1 00 0 011", 5, "ends inside value 5 of 5"},                        // -1, a run of 3, then nothing
        {mark + "1 1111 1000001 " + std::string(64, '0'), 1, "is 65 bits wide"},     // the escape past 64
        {mark + "1 1111 1111111", 1, "is 127 bits wide"},
        {mark + "1 1110 1 111", 1, "is -14 bits wide"},               // 1 - 15
        {mark + "1 011", 1, "value 1 of a block is 0 bits wide"},     // 1 - 1
        {mark + "1 110 1 11", 1, "is -6 bits wide"},                  // 1 - 7
        {widest + " 1 010", 2, "value 2 of a block is 65 bits wide"}, // 64 + 1
        {mark + "0 011", 2, "goes past the block's 2"},
        {mark + "0 " + std::string(64, '0') + "1", 1, "longer than 64 bits"},
        {mark + "1 00 001", 1, "bits set after its 1 values"}, // -1, then padding that is not zero
        {mark + "1 00 000 00000000", 1, "more than its 1 values"},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> out = {42};
        const Status decoded = decodeBlock(fromBits(c.bits), c.count, out);
        ASSERT_FALSE(decoded) << c.bits;
        EXPECT_NE(decoded.message().find(c.error), std::string::npos) << c.bits << ": " << decoded.message();
        EXPECT_EQ(out, std::vector<std::int64_t>{42}) << c.bits;
    }
}

} // namespace
} // namespace hostpulse::archive
