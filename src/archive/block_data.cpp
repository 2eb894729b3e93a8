/*
 * Packs and unpacks the bytes of a stored block. joinStreams writes three streams, each after its
 * length, and decodeBlockData splits them in the same order; a step block goes to the codec whole.
 * The take functions consume input by moving the caller's view forward.
 */
#include "archive/block_data.hpp"

#include <array>

#include "archive/codec.hpp"
#include "archive/store.hpp"

namespace hostpulse::archive {
namespace {

Result<std::string_view> takeStream(std::string_view& data) {
    std::uint64_t n = 0;
    if (!takeVarint(data, n)) return Result<std::string_view>::fail("a block's stream length is cut short");
    // Compared in 64 bits before the narrowing below, so a huge length cannot shrink into a
    // plausible one.
    if (n > data.size()) return Result<std::string_view>::fail("a block's stream is longer than the block");
    const std::string_view stream = data.substr(0, static_cast<std::size_t>(n));
    data.remove_prefix(static_cast<std::size_t>(n));
    return Result<std::string_view>::of(stream);
}

} // namespace

void putVarint(std::string& out, std::uint64_t n) {
    std::array<char, kLongestVarint> bytes{};
    out.append(bytes.data(), static_cast<std::size_t>(writeVarint(bytes.data(), n) - bytes.data()));
}

bool takeVarint(std::string_view& data, std::uint64_t& n) {
    n = 0;
    // Shifts 0 to 63 allow ten bytes. 300 is stored as AC 02 and read as 44 + (2 << 7).
    for (int shift = 0; shift < 64; shift += 7) {
        if (data.empty()) return false;
        const auto byte = static_cast<unsigned char>(data.front());
        data.remove_prefix(1);
        n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

std::string joinStreams(std::string_view min, std::string_view avg, std::string_view max) {
    std::string out;
    out.reserve(min.size() + avg.size() + max.size() + 9);
    for (const std::string_view s : {min, avg, max}) {
        putVarint(out, s.size());
        out.append(s);
    }
    return out;
}

Status decodeBlockData(int tier, std::string_view data, std::size_t count, BlockPoints& out) {
    // Emptied first because decodeBlock appends. After a failure, streams decoded before the bad
    // one remain in `out`.
    out = {};
    if (tier == kStepTier) return decodeBlock(data, count, out.avg);
    HOSTPULSE_TRY_ASSIGN(const std::string_view min, takeStream(data));
    HOSTPULSE_TRY_ASSIGN(const std::string_view avg, takeStream(data));
    HOSTPULSE_TRY_ASSIGN(const std::string_view max, takeStream(data));
    if (!data.empty()) return Status::fail("a block has bytes after its streams");
    HOSTPULSE_TRY(decodeBlock(min, count, out.min));
    HOSTPULSE_TRY(decodeBlock(avg, count, out.avg));
    HOSTPULSE_TRY(decodeBlock(max, count, out.max));
    return Status::ok();
}

} // namespace hostpulse::archive
