/*
 * Checks the process list codec from three sides: what encodeProcessLists writes must come back
 * equal from decodeProcessLists, a fixed byte string must match in both directions, and malformed
 * bytes must be refused. The round trip alone would still pass if both functions changed the
 * layout alike, so the fixed bytes are what hold the stored format still.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/process_lists.hpp"

namespace hostpulse::archive {
namespace {

// Takes numbers rather than a string literal because the data holds zero bytes, at which a literal
// read as a C string would end.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (const unsigned v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(ProcessLists, EveryFigureReadsBackExactly) {
    constexpr auto kMaxPid = std::numeric_limits<std::uint32_t>::max();
    constexpr auto kMaxMemory = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        StoredLists lists;
    };
    // The extremes repeat a pid and go from the largest CPU value to the smallest, a difference
    // that does not fit in a signed 64-bit integer.
    const std::vector<Case> cases{
        {"no processes", {}},
        {"a minute as the store writes it: sorted, memory in pages",
         {{{4100, 3, 912, 300 * 4096}, {17, 1, 455, 4096}, {900, 2, 0, 0}},
          {{900, 2, 0, 1U << 30}, {4100, 3, 912, 300 * 4096}, {17, 1, 455, 4096}}}},
        {"unsorted, and memory in whole pages and not",
         {{{1, 7, 3, 4097}, {2, 8, 4000, 3}, {3, 9, 3, 8192}}, {{1, 7, 3, 12288}, {5, 5, 0, 12289}}}},
        {"the extremes",
         {{{kMaxPid, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), kMaxMemory},
           {0, 1, std::numeric_limits<std::int64_t>::min(), 0},
           {kMaxPid, 1, -1, std::uint64_t{1} << 63}},
          {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredLists out;
        const Status decoded = decodeProcessLists(encodeProcessLists(c.lists), out);
        ASSERT_TRUE(decoded) << decoded.message();
        EXPECT_EQ(out, c.lists);
    }
}

// The layout as docs/store.md gives it, byte by byte.
TEST(ProcessLists, TheDocumentedBytesDecode) {
    // Layout 0; by CPU: 1 process, pid 300, name 2, CPU +250, memory +2 pages
    // (zigzag 4, times 2); by memory: 1 process, pid 7, name 1, CPU +0, memory
    // +4097 bytes (1, then zigzag 8194).
    const std::string data = bytes(
        {0x00, 0x01, 0xac, 0x02, 0x02, 0xf4, 0x03, 0x08, 0x01, 0x07, 0x01, 0x00, 0x01, 0x82, 0x40});
    // The second list's +0 and +4097 give 0 and 4097, not 250 and 12289: differences start again
    // from zero in each list.
    const StoredLists expected{{{300, 2, 250, 8192}}, {{7, 1, 0, 4097}}};
    StoredLists out;
    const Status decoded = decodeProcessLists(data, out);
    ASSERT_TRUE(decoded) << decoded.message();
    EXPECT_EQ(out, expected);
    EXPECT_EQ(encodeProcessLists(expected), data);
}

TEST(ProcessLists, BytesOfNoMinuteAreRefused) {
    const std::string good = encodeProcessLists({{{300, 2, 250, 8192}, {301, 3, 10, 4097}}, {{7, 1, 0, 4096}}});
    struct Case {
        const char* name;
        std::string data;
        const char* why;
    };
    // The pid bytes 80 80 80 80 10 carry 16 << 28 = 2^32, one past the largest pid. The length
    // 0x7f claims 127 processes with four bytes left.
    std::vector<Case> cases{
        {"empty", "", "unknown layout"},
        {"another layout", bytes({0x01, 0x00, 0x00}), "unknown layout"},
        {"a byte after the lists", good + '\0', "bytes after them"},
        {"an unknown memory code", bytes({0x00, 0x01, 0x01, 0x01, 0x00, 0x03, 0x00}), "unknown code"},
        {"a pid over 32 bits", bytes({0x00, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10, 0x01, 0x00, 0x00, 0x00}),
         "over 32 bits"},
        {"a length past the bytes", bytes({0x00, 0x7f, 0x01, 0x01, 0x00, 0x00}), "longer than its bytes"},
    };
    // Starts at 1 since the empty string has its own case. The empty reason is found in any
    // message, so a cut must only fail, wherever it falls.
    for (std::size_t n = 1; n < good.size(); ++n) cases.push_back({"cut short", good.substr(0, n), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.data.size()) + " bytes)");
        StoredLists out;
        const Status decoded = decodeProcessLists(c.data, out);
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.message().find(c.why), std::string::npos) << decoded.message();
    }
}

} // namespace
} // namespace hostpulse::archive
