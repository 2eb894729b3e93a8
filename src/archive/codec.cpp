#include "archive/codec.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace hostpulse::archive {
namespace {

// Zig-zag: small magnitudes of either sign become small unsigned numbers.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t u) { return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1); }

// The width classes of a changed value's zig-zagged difference u (u >= 1):
// class k holds u in [kBase[k], kBase[k] + 2^kWidth[k]) as u - kBase[k] in
// kWidth[k] bits. The last class holds any u as it is, in 64 bits.
// The tag of a value is 1, then k ones and a zero; with k = kClasses it is a
// shift token instead, the new shift in kShiftBits after it.
constexpr unsigned kClasses = 8;
constexpr unsigned kShiftBits = 6;
constexpr std::array<unsigned, kClasses> kWidth = {4, 8, 12, 16, 24, 32, 48, 64};
constexpr std::array<std::uint64_t, kClasses> kBase = [] {
    std::array<std::uint64_t, kClasses> base{};
    std::uint64_t next = 1;
    for (unsigned k = 0; k + 1 < kClasses; ++k) {
        base[k] = next;
        next += std::uint64_t{1} << kWidth[k];
    }
    base[kClasses - 1] = 0; // the 64-bit class holds u as it is
    return base;
}();

// Writes the low `n` bits of `v` (n <= 64) from bit `at` on, most
// significant first, and drops every bit that was after them: the bytes are
// sized once, then filled a byte at a time, the padding left zero.
void writeBits(BlockEncoder& block, std::size_t at, std::uint64_t v, unsigned n) {
    block.bitLength = at + n;
    block.bytes.resize((block.bitLength + 7) / 8);
    auto* out = reinterpret_cast<unsigned char*>(block.bytes.data()) + at / 8;
    if (const unsigned used = at & 7; used != 0) {
        const unsigned room = 8 - used;
        const unsigned take = n < room ? n : room;
        n -= take;
        const auto kept = static_cast<unsigned>(*out) & (0xffU << room);
        *out++ = static_cast<unsigned char>(kept | (((v >> n) & ((1U << take) - 1)) << (room - take)));
    }
    while (n >= 8) {
        n -= 8;
        *out++ = static_cast<unsigned char>(v >> n);
    }
    if (n > 0) *out = static_cast<unsigned char>((v & ((1U << n) - 1)) << (8 - n));
}

void putBits(BlockEncoder& block, std::uint64_t v, unsigned n) { writeBits(block, block.bitLength, v, n); }

// A run of `n` (n >= 1) equal values from bit `at` on: bit 0, then n in
// Elias gamma ((bit width - 1) zeros, then n in that many bits), which is n
// in twice its width.
void writeRun(BlockEncoder& block, std::size_t at, std::uint64_t n) {
    const auto width = static_cast<unsigned>(std::bit_width(n));
    if (2 * width <= 64) {
        writeBits(block, at, n, 2 * width);
    } else {
        writeBits(block, at, 0, width);
        putBits(block, n, width);
    }
}

// Reads a block's bits, most significant first, never past its end.
class BitReader {
public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes), size_(bytes.size() * 8) {}

    std::size_t position() const { return at_; }
    std::size_t left() const { return size_ - at_; }

    // One bit; false at the end.
    bool bit(unsigned& out) {
        if (at_ == size_) return false;
        out = (static_cast<unsigned>(static_cast<unsigned char>(bytes_[at_ >> 3])) >> (7U - (at_ & 7U))) & 1U;
        ++at_;
        return true;
    }
    // `n` bits (n <= 64); false if fewer are left.
    bool bits(unsigned n, std::uint64_t& out) {
        if (n > left()) return false;
        std::uint64_t v = 0;
        while (n > 0) {
            const unsigned used = at_ & 7;
            const unsigned room = 8 - used;
            const unsigned take = n < room ? n : room;
            const unsigned byte = static_cast<unsigned char>(bytes_[at_ >> 3]);
            v = (v << take) | ((byte >> (room - take)) & ((1U << take) - 1));
            n -= take;
            at_ += take;
        }
        out = v;
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

// Each value is its difference from the one before (the first from 0). A zero
// difference starts or lengthens a run token: bit 0, then the run's length in
// Elias gamma, rewritten in place as the run grows. Any other difference d is
// bit 1, its class in unary (k ones, then a zero), then zigzag(d >> shift)
// less the class's base in the class's width. Eight ones instead set the shift
// for the differences after it (6 bits): byte counts that move in whole pages
// lose their 12 zero bits.
void appendValue(BlockEncoder& block, std::int64_t value) {
    const std::uint64_t d = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(block.last);
    if (d == 0) {
        // The run token grows in place.
        if (block.run == 0) block.runStart = block.bitLength;
        ++block.run;
        writeRun(block, block.runStart, block.run);
    } else {
        block.run = 0;
        // A shift that no longer divides the difference must come down; one
        // rises only when two differences running agree on 4 more zero bits,
        // so that a token (16 bits) is not spent on one lucky difference.
        const auto zeros = static_cast<unsigned>(std::countr_zero(d));
        unsigned shift = block.shift;
        if (zeros < shift) {
            shift = zeros;
        } else if (zeros >= shift + 4 && block.lastZeros >= shift + 4) {
            shift = zeros < block.lastZeros ? zeros : block.lastZeros;
        }
        block.lastZeros = zeros;
        if (shift != block.shift) {
            putBits(block, (std::uint64_t{1} << (kClasses + 2)) - 2, kClasses + 2);
            putBits(block, shift, kShiftBits);
            block.shift = shift;
        }
        const std::uint64_t u = zigzag(static_cast<std::int64_t>(d) >> shift);
        unsigned k = 0;
        while (k + 1 < kClasses && u - kBase[k] >= (std::uint64_t{1} << kWidth[k])) ++k;
        // The tag: 1, k ones, and a closing zero; then the value, in one write where they fit.
        const std::uint64_t tag = (std::uint64_t{1} << (k + 2)) - 2;
        if (k + 2 + kWidth[k] <= 64) {
            putBits(block, (tag << kWidth[k]) | (u - kBase[k]), k + 2 + kWidth[k]);
        } else {
            putBits(block, tag, k + 2);
            putBits(block, u - kBase[k], kWidth[k]);
        }
    }
    block.last = value;
    ++block.count;
}

void clearBlock(BlockEncoder& block) {
    block.bytes.clear();
    block.count = 0;
    block.last = 0;
    block.bitLength = 0;
    block.run = 0;
    block.runStart = 0;
    block.shift = 0;
    block.lastZeros = 0;
}

Status decodeBlock(std::string_view bytes, std::size_t count, std::vector<std::int64_t>& out) {
    const std::size_t before = out.size();
    const auto fail = [&](const std::string& why) {
        out.resize(before);
        return Status::fail(why);
    };
    const auto inside = [&](std::size_t i) {
        return "a block ends inside value " + std::to_string(i + 1) + " of " + std::to_string(count);
    };
    // A run token holds any number of values in a few bits, so a count read
    // from a damaged row could ask for more memory than there is.
    if (count > kMaxBlockValues) {
        return fail("a block of " + std::to_string(count) + " values is more than the most a block holds (" +
                    std::to_string(kMaxBlockValues) + ")");
    }
    // Room for what the bytes surely hold: a damaged count costs nothing
    // before the bytes run out.
    out.reserve(before + std::min(count, bytes.size() * 8));
    BitReader in(bytes);
    std::uint64_t value = 0;
    unsigned shift = 0;
    std::size_t i = 0;
    while (i < count) {
        unsigned b = 0;
        if (!in.bit(b)) return fail(inside(i));
        if (b == 0) {
            unsigned zeros = 0;
            for (;;) {
                if (!in.bit(b)) return fail(inside(i));
                if (b == 1) break;
                if (++zeros > 63) return fail("a run in a block is longer than 64 bits");
            }
            std::uint64_t rest = 0;
            if (!in.bits(zeros, rest)) return fail(inside(i));
            const std::uint64_t run = (std::uint64_t{1} << zeros) | rest;
            if (run > count - i) {
                return fail("a run of " + std::to_string(run) + " values at value " + std::to_string(i + 1) +
                            " goes past the block's " + std::to_string(count));
            }
            out.insert(out.end(), static_cast<std::size_t>(run), static_cast<std::int64_t>(value));
            i += static_cast<std::size_t>(run);
            continue;
        }
        unsigned k = 0;
        while (k <= kClasses) {
            if (!in.bit(b)) return fail(inside(i));
            if (b == 0) break;
            ++k;
        }
        if (k == kClasses) {
            std::uint64_t to = 0;
            if (!in.bits(kShiftBits, to)) return fail(inside(i));
            shift = static_cast<unsigned>(to);
            continue;
        }
        if (k > kClasses) return fail("a block has an unknown tag at value " + std::to_string(i + 1));
        std::uint64_t u = 0;
        if (!in.bits(kWidth[k], u)) return fail(inside(i));
        value += static_cast<std::uint64_t>(unzigzag(u + kBase[k])) << shift;
        out.push_back(static_cast<std::int64_t>(value));
        ++i;
    }
    if (in.left() >= 8) return fail("a block holds more than its " + std::to_string(count) + " values");
    std::uint64_t padding = 0;
    if (!in.bits(static_cast<unsigned>(in.left()), padding) || padding != 0) {
        return fail("a block's last byte has bits set after its " + std::to_string(count) + " values");
    }
    return Status::ok();
}

} // namespace hostpulse::archive
