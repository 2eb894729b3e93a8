#pragma once
// The codec of the store's blocks: a run of whole numbers (readings quantised
// by their series' scale, one per step) packed into a few bits each. A block
// grows one value at a time, and its bytes so far always decode to every value
// appended so far, so an open block can be written out at any moment.
//
// The format (docs/store.md, "The block codec"): a bit stream, most
// significant bit first, of the differences between consecutive values (the
// first from 0). A run of equal values is one token whose length grows in
// place, so a steady series costs a few bytes a block; other differences are
// shifted right past the low zero bits they share (page-sized byte counts),
// zig-zagged and written in their own bit width, that width coded as its
// change from the last value's. Blocks written before the adaptive widths
// (eight fixed width classes) still decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::archive {

// The most values one block holds (a year at a 2 s step); decodeBlock refuses
// a larger count.
constexpr std::size_t kMaxBlockValues = std::size_t{1} << 24;

// One block being appended to.
struct BlockEncoder {
    std::string bytes;     // the encoded values so far
    std::size_t count = 0; // how many values they hold
    std::int64_t last = 0; // the last value appended

    // The encoder's own state: the bits used in `bytes`; the run of repeated
    // values the last token holds (0: the last token is no run) with the bit
    // where that token starts, so the run can grow in place; the low zero bits
    // dropped from each difference, and how many the last difference had; the
    // bit width of the last value written (1 before the first).
    std::size_t bitLength = 0;
    std::uint64_t run = 0;
    std::size_t runStart = 0;
    unsigned shift = 0;
    unsigned lastZeros = 0;
    unsigned width = 1;
};

// Appends one value to the block.
void appendValue(BlockEncoder& block, std::int64_t value);

// Empties the block for reuse, keeping its buffer.
void clearBlock(BlockEncoder& block);

// The `count` values of a block, appended to `out`; fails, leaving `out` as it
// was, on bytes that do not hold exactly that many values.
Status decodeBlock(std::string_view bytes, std::size_t count, std::vector<std::int64_t>& out);

} // namespace hostpulse::archive
