#pragma once
// Byte ranges of a "Range" header, and the multipart/byteranges body that
// answers several of them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostpulse::staticsite {

struct ByteRange {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

enum class RangeOutcome {
    Ranges,    // `ranges` holds the satisfiable parts (none: serve the whole file)
    Invalid,   // the header is malformed
    NoOverlap, // parts were given, but none starts inside the file
};

struct ParsedRanges {
    RangeOutcome outcome = RangeOutcome::Ranges;
    std::vector<ByteRange> ranges;
};

// Reads a "Range" header value against a file of `size` bytes. An empty value
// yields no ranges.
ParsedRanges parseRange(std::string_view header, std::int64_t size);

// "bytes first-last/size"
std::string contentRange(const ByteRange& r, std::int64_t size);

// A multipart/byteranges body: each part's head precedes its bytes, `tail`
// ends the body, and `length` is the exact length of the whole.
struct MultipartPlan {
    std::string boundary;
    std::vector<std::string> heads; // one per range
    std::string tail;
    std::int64_t length = 0;
};

MultipartPlan planMultipart(const std::vector<ByteRange>& ranges, std::int64_t size, std::string_view contentType,
                            std::string boundary);

// 60 lower-case hexadecimal digits made from 30 random bytes.
std::string randomBoundary();

} // namespace hostpulse::staticsite
