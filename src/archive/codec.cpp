#include "archive/codec.hpp"

namespace hostpulse::archive {
namespace {

// Zig-zag: small magnitudes of either sign become small unsigned numbers.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t u) { return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1); }

void appendVarint(std::string& out, std::uint64_t u) {
    while (u >= 0x80) {
        out.push_back(static_cast<char>((u & 0x7f) | 0x80));
        u >>= 7;
    }
    out.push_back(static_cast<char>(u));
}

} // namespace

// Each value is its difference from the one before (the first from 0),
// zig-zagged and written as a little-endian base-128 varint.
void appendValue(BlockEncoder& block, std::int64_t value) {
    const auto delta = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) -
                                                 static_cast<std::uint64_t>(block.last));
    appendVarint(block.bytes, zigzag(delta));
    block.last = value;
    ++block.count;
}

Status decodeBlock(std::string_view bytes, std::size_t count, std::vector<std::int64_t>& out) {
    const std::size_t before = out.size();
    std::int64_t value = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t u = 0;
        unsigned shift = 0;
        for (;;) {
            if (at == bytes.size() || shift > 63) {
                out.resize(before);
                return Status::fail("a block ends inside value " + std::to_string(i + 1) + " of " +
                                    std::to_string(count));
            }
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            u |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            shift += 7;
            if ((byte & 0x80) == 0) break;
        }
        value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) + static_cast<std::uint64_t>(unzigzag(u)));
        out.push_back(value);
    }
    if (at != bytes.size()) {
        out.resize(before);
        return Status::fail("a block holds more than its " + std::to_string(count) + " values");
    }
    return Status::ok();
}

} // namespace hostpulse::archive
