/*
 * Parses a Range header into start and length pairs, and prepares the headers and framing of the
 * reply that carries them. Parsing cuts ranges to the file's size, drops those that start past its
 * end and gives up on the whole header at the first syntax error. For several ranges, a plan
 * builds all framing text up front, so the body's length is known before a file byte is read.
 */
#include "http/static/ranges.hpp"

#include <random>

#include "http/syntax.hpp"

namespace hostpulse::staticsite {
namespace {

// A non-negative decimal number that fits in 63 bits.
bool parseNumber(std::string_view s, std::int64_t& out) {
    if (s.empty()) return false;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined; `v * 10 + digit` fits
        // exactly when this check passes.
        if (v > (INT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

} // namespace

// Ranges stay in header order and overlapping ones are kept, so their lengths can add up to more
// than `size`.
ParsedRanges parseRange(std::string_view header, std::int64_t size) {
    ParsedRanges result;
    if (header.empty()) return result;
    constexpr std::string_view kPrefix = "bytes=";
    if (!header.starts_with(kPrefix)) return {RangeOutcome::Invalid, {}};
    std::string_view rest = header.substr(kPrefix.size());
    bool dropped = false;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = http::trimBlanks(rest.substr(0, comma));
        // Empty list items are skipped, so "bytes=" alone yields no ranges and counts as a request
        // for the whole file.
        if (!part.empty()) {
            const std::size_t dash = part.find('-');
            if (dash == std::string_view::npos) return {RangeOutcome::Invalid, {}};
            const std::string_view first = http::trimBlanks(part.substr(0, dash));
            const std::string_view last = http::trimBlanks(part.substr(dash + 1));
            ByteRange r;
            if (first.empty()) {
                // -n: the last n bytes
                std::int64_t n = 0;
                if (!parseNumber(last, n)) return {RangeOutcome::Invalid, {}};
                // With size 1000, "-200" gives start 800 and length 200, while "-5000" is cut to
                // the whole file.
                if (n > size) n = size;
                r.start = size - n;
                r.length = n;
            } else {
                std::int64_t a = 0;
                if (!parseNumber(first, a)) return {RangeOutcome::Invalid, {}};
                r.start = a;
                if (last.empty()) {
                    // Zero or negative when `a` is at or past the end; the check on `start` below
                    // drops such a range.
                    r.length = size - a;
                } else {
                    std::int64_t b = 0;
                    if (!parseNumber(last, b) || a > b) return {RangeOutcome::Invalid, {}};
                    // With size 1000, "900-2000" becomes 900 to 999, length 100. The cut also
                    // keeps `b - a + 1` from overflowing for a huge `b`.
                    if (b >= size) b = size - 1;
                    r.length = b - a + 1;
                }
            }
            // This also catches "-0", whose start equals `size`, so kept ranges have a length of
            // at least 1.
            if (r.start >= size) {
                dropped = true;
            } else {
                result.ranges.push_back(r);
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (dropped && result.ranges.empty()) result.outcome = RangeOutcome::NoOverlap;
    return result;
}

std::string contentRange(const ByteRange& r, std::int64_t size) {
    // The last position is inclusive: start 0 and length 100 of 1000 give "bytes 0-99/1000".
    return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
           std::to_string(size);
}

MultipartPlan planMultipart(const std::vector<ByteRange>& ranges, std::int64_t size, std::string_view contentType,
                            std::string boundary) {
    MultipartPlan plan;
    plan.boundary = std::move(boundary);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::string head = i == 0 ? "--" : "\r\n--";
        head += plan.boundary;
        head += "\r\nContent-Range: ";
        head += contentRange(ranges[i], size);
        head += "\r\nContent-Type: ";
        head += contentType;
        head += "\r\n\r\n";
        // The total holds only if the sender writes each head, exactly that range's bytes, and
        // then the tail.
        plan.length += static_cast<std::int64_t>(head.size()) + ranges[i].length;
        plan.heads.push_back(std::move(head));
    }
    plan.tail = "\r\n--" + plan.boundary + "--\r\n";
    plan.length += static_cast<std::int64_t>(plan.tail.size());
    return plan;
}

std::string randomBoundary() {
    std::random_device device; // the system's entropy source
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(60);
    unsigned bits = 0;
    for (int i = 0; i < 30; ++i) {
        // One draw supplies four bytes, lowest first, so 30 bytes take eight draws and the last
        // draw uses only two of its bytes.
        if (i % 4 == 0) bits = device();
        const unsigned byte = (bits >> (8 * (i % 4))) & 0xFF;
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

} // namespace hostpulse::staticsite
