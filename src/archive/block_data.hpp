#pragma once
// A block's bytes as the file holds them: the step tier's one value stream,
// or the aggregate tiers' three (min, avg, max), each after its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::archive {

// The decoded points of one block.
struct BlockPoints {
    std::vector<std::int64_t> avg; // the step tier's values
    std::vector<std::int64_t> min, max;
};

// Unsigned LEB128: seven bits a byte, low first, the high bit set on all but the last.
void putVarint(std::string& out, std::uint64_t n);
// The same written at `at`, which has room for the longest (kLongestVarint
// bytes); returns where it ends.
inline constexpr std::size_t kLongestVarint = 10;
inline char* writeVarint(char* at, std::uint64_t n) {
    while (n >= 0x80) {
        *at++ = static_cast<char>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    *at++ = static_cast<char>(n);
    return at;
}
// Takes one from the front of `data`; false when it is cut short or too long.
bool takeVarint(std::string_view& data, std::uint64_t& n);

std::string joinStreams(std::string_view min, std::string_view avg, std::string_view max);

// Decodes `count` points; the step tier fills only `avg`.
Status decodeBlockData(int tier, std::string_view data, std::size_t count, BlockPoints& out);

} // namespace hostpulse::archive
