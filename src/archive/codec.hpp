#pragma once
// The codec of the store's blocks: a run of whole numbers (readings quantised
// by their series' scale, one per step) packed into a few bytes each. A block
// grows one value at a time, and its bytes so far always decode to every value
// appended so far, so an open block can be written out at any moment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::archive {

// One block being appended to.
struct BlockEncoder {
    std::string bytes;     // the encoded values so far
    std::size_t count = 0; // how many values they hold
    std::int64_t last = 0; // the last value appended
};

// Appends one value to the block.
void appendValue(BlockEncoder& block, std::int64_t value);

// The `count` values of a block, appended to `out`; fails, leaving `out` as it
// was, on bytes that do not hold exactly that many values.
Status decodeBlock(std::string_view bytes, std::size_t count, std::vector<std::int64_t>& out);

} // namespace hostpulse::archive
