#include "archive/codec.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace hostpulse::archive {
namespace {

// Zig-zag: small magnitudes of either sign become small unsigned numbers.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t u) { return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1); }

// The blocks written before the adaptive widths (files on disk hold them)
// keep a changed value's zig-zagged difference u (u >= 1) in width classes:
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

// A block in the adaptive widths opens with ten 1 bits, which no block of
// the width classes can begin with (1 and nine ones is no tag there). Its value
// token is 1, the change of the value's bit width w from the last value's
// (the first from 1), then u's w - 1 bits below its top bit. The change c:
//   00               c = 0
//   01 s             c = +1, -1 (s = 1 for the minus)
//   10 s b           |c| = 2 + b
//   110 s bb         |c| = 4 + bb
//   1110 s bbb       |c| = 8 + bbb
//   1111 e (7 bits)  e = 1..64: w = e; e = 0: a shift token, the new shift in
//                    kShiftBits after it, and no value
constexpr unsigned kMarkBits = 10;
constexpr unsigned kEscapeBits = 7;
// A shift rises only when two differences running agree on this many more
// zero bits: a shift token (18 bits) and the width escape that mostly comes
// after it (11) are paid back by a few values only.
constexpr unsigned kShiftRise = 8;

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
    // The next `n` bits (1 <= n <= 57) without taking them, zeros past the end.
    std::uint64_t peek(unsigned n) const {
        const std::size_t first = at_ >> 3;
        std::uint64_t word = 0;
        if (first + 8 <= bytes_.size()) {
            // Eight bytes from the one holding the next bit, read as one
            // number, its first byte the most significant.
            std::memcpy(&word, bytes_.data() + first, sizeof word);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        } else {
            for (std::size_t i = first; i < first + 8; ++i) {
                word = (word << 8) | (i < bytes_.size() ? static_cast<unsigned char>(bytes_[i]) : 0U);
            }
        }
        return (word << (at_ & 7)) >> (64 - n);
    }
    // Takes `n` bits; false if fewer are left.
    bool skip(unsigned n) {
        if (n > left()) return false;
        at_ += n;
        return true;
    }
    // `n` bits (n <= 64); false if fewer are left.
    bool bits(unsigned n, std::uint64_t& out) {
        if (n > left()) return false;
        if (n == 0) {
            out = 0;
            return true;
        }
        if (n <= 57) {
            out = peek(n);
            at_ += n;
            return true;
        }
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

// The code of a width change c (|c| <= 15), most significant bit first, in
// `length` bits; any other change takes the escape.
struct Code {
    std::uint64_t bits;
    unsigned length;
};

constexpr std::uint64_t kEscape = 0b1111;

constexpr Code changeCode(int c) {
    const std::uint64_t minus = c < 0 ? 1U : 0U;
    const auto m = static_cast<unsigned>(c < 0 ? -c : c);
    if (m == 0) return {0b00, 2};
    if (m == 1) return {0b010 | minus, 3};
    if (m <= 3) return {(0b10 << 2) | (minus << 1) | (m - 2), 4};
    if (m <= 7) return {(0b110 << 3) | (minus << 2) | (m - 4), 6};
    return {(0b1110 << 4) | (minus << 3) | (m - 8), 8};
}

// The codes of the changes -15 to 15, by c + 15: a look-up, where the
// branches on a change that goes up and down at random would often miss.
constexpr std::array<Code, 31> kCodes = [] {
    std::array<Code, 31> codes{};
    for (int at = 0; at < 31; ++at) codes[static_cast<std::size_t>(at)] = changeCode(at - 15);
    return codes;
}();

// What a change code's first 8 bits (the longest code) say: the change and
// its code's length, or the escape (its 4 bits, then the width or 0).
struct Step {
    int change;
    unsigned length;
    bool escape;
};

constexpr std::array<Step, 256> kSteps = [] {
    std::array<Step, 256> steps{};
    for (std::uint64_t low = 0; low < 16; ++low) steps[(kEscape << 4) | low] = {0, 4, true};
    for (int c = -15; c <= 15; ++c) {
        const Code code = changeCode(c);
        const std::uint64_t first = code.bits << (8 - code.length);
        for (std::uint64_t low = 0; low < (std::uint64_t{1} << (8 - code.length)); ++low) {
            steps[first | low] = {c, code.length, false};
        }
    }
    return steps;
}();
// The codes leave no 8 bits unread: each starts some code.
static_assert([] {
    for (const Step& step : kSteps) {
        if (step.length == 0) return false;
    }
    return true;
}());

} // namespace

// Each value is its difference from the one before (the first from 0). A zero
// difference starts or lengthens a run token: bit 0, then the run's length in
// Elias gamma, rewritten in place as the run grows. Any other difference d is
// bit 1, then u = zigzag(d >> shift) in its bit width w: the change of w from
// the last value's, then u below its top bit. The width code's escape with 0
// sets the shift for the differences after it: byte counts that move in whole
// pages lose their 12 zero bits.
void appendValue(BlockEncoder& block, std::int64_t value) {
    if (block.count == 0) putBits(block, (std::uint64_t{1} << kMarkBits) - 1, kMarkBits);
    const std::uint64_t d = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(block.last);
    if (d == 0) {
        // The run token grows in place.
        if (block.run == 0) block.runStart = block.bitLength;
        ++block.run;
        writeRun(block, block.runStart, block.run);
    } else {
        block.run = 0;
        // A shift that no longer divides the difference must come down; one
        // rises only when two differences running agree on kShiftRise more
        // zero bits, so that a token is not spent on one lucky difference.
        const auto zeros = static_cast<unsigned>(std::countr_zero(d));
        unsigned shift = block.shift;
        if (zeros < shift) {
            shift = zeros;
        } else if (zeros >= shift + kShiftRise && block.lastZeros >= shift + kShiftRise) {
            shift = zeros < block.lastZeros ? zeros : block.lastZeros;
        }
        block.lastZeros = zeros;
        if (shift != block.shift) {
            // 1, the escape 1111, then 0 in its 7 bits, then the shift.
            putBits(block, ((std::uint64_t{0b11111} << kEscapeBits) << kShiftBits) | shift,
                    5 + kEscapeBits + kShiftBits);
            block.shift = shift;
        }
        const std::uint64_t u = zigzag(static_cast<std::int64_t>(d) >> shift);
        const auto width = static_cast<unsigned>(std::bit_width(u));
        const int at = static_cast<int>(width) - static_cast<int>(block.width) + 15;
        const Code change = at >= 0 && at < 31 ? kCodes[static_cast<std::size_t>(at)]
                                               : Code{(kEscape << kEscapeBits) | width, 4 + kEscapeBits};
        block.width = width;
        // 1, the width's change, and u below its top bit, in one write where they fit.
        const unsigned low = width - 1;
        const std::uint64_t rest = u & ((std::uint64_t{1} << low) - 1);
        const std::uint64_t head = (std::uint64_t{1} << change.length) | change.bits;
        if (1 + change.length + low <= 64) {
            putBits(block, (head << low) | rest, 1 + change.length + low);
        } else {
            putBits(block, head, 1 + change.length);
            putBits(block, rest, low);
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
    block.width = 1;
}

namespace {

std::string endsInside(std::size_t i, std::size_t count) {
    return "a block ends inside value " + std::to_string(i + 1) + " of " + std::to_string(count);
}

// A run token after its 0 bit, at value i of count: its length, no more than
// the values left.
Status readRun(BitReader& in, std::size_t i, std::size_t count, std::uint64_t& run) {
    unsigned b = 0;
    unsigned zeros = 0;
    for (;;) {
        if (!in.bit(b)) return Status::fail(endsInside(i, count));
        if (b == 1) break;
        if (++zeros > 63) return Status::fail("a run in a block is longer than 64 bits");
    }
    std::uint64_t rest = 0;
    if (!in.bits(zeros, rest)) return Status::fail(endsInside(i, count));
    run = (std::uint64_t{1} << zeros) | rest;
    if (run > count - i) {
        return Status::fail("a run of " + std::to_string(run) + " values at value " + std::to_string(i + 1) +
                            " goes past the block's " + std::to_string(count));
    }
    return Status::ok();
}

// The tokens of a block in the width classes, the format before the adaptive
// widths (the files written then hold it).
Status decodeClasses(BitReader& in, std::size_t count, std::vector<std::int64_t>& out) {
    std::uint64_t value = 0;
    unsigned shift = 0;
    std::size_t i = 0;
    while (i < count) {
        unsigned b = 0;
        if (!in.bit(b)) return Status::fail(endsInside(i, count));
        if (b == 0) {
            std::uint64_t run = 0;
            if (Status read = readRun(in, i, count, run); !read) return read;
            out.insert(out.end(), static_cast<std::size_t>(run), static_cast<std::int64_t>(value));
            i += static_cast<std::size_t>(run);
            continue;
        }
        unsigned k = 0;
        while (k <= kClasses) {
            if (!in.bit(b)) return Status::fail(endsInside(i, count));
            if (b == 0) break;
            ++k;
        }
        if (k == kClasses) {
            std::uint64_t to = 0;
            if (!in.bits(kShiftBits, to)) return Status::fail(endsInside(i, count));
            shift = static_cast<unsigned>(to);
            continue;
        }
        if (k > kClasses) return Status::fail("a block has an unknown tag at value " + std::to_string(i + 1));
        std::uint64_t u = 0;
        if (!in.bits(kWidth[k], u)) return Status::fail(endsInside(i, count));
        value += static_cast<std::uint64_t>(unzigzag(u + kBase[k])) << shift;
        out.push_back(static_cast<std::int64_t>(value));
        ++i;
    }
    return Status::ok();
}

// The tokens of a block in the adaptive widths, after its mark.
Status decodeWidths(BitReader& in, std::size_t count, std::vector<std::int64_t>& out) {
    std::uint64_t value = 0;
    unsigned shift = 0;
    unsigned width = 1;
    std::size_t i = 0;
    while (i < count) {
        // The token's first bit and the longest change code's 8 bits in one
        // look: a token that reaches past the end leaves fewer bits than it takes.
        const std::uint64_t head = in.peek(9);
        if ((head >> 8) == 0) {
            std::uint64_t run = 0;
            if (!in.skip(1)) return Status::fail(endsInside(i, count));
            if (Status read = readRun(in, i, count, run); !read) return read;
            out.insert(out.end(), static_cast<std::size_t>(run), static_cast<std::int64_t>(value));
            i += static_cast<std::size_t>(run);
            continue;
        }
        const Step step = kSteps[head & 0xff];
        if (!in.skip(1 + step.length)) return Status::fail(endsInside(i, count));
        std::int64_t next = static_cast<std::int64_t>(width) + step.change;
        if (step.escape) {
            std::uint64_t e = 0;
            if (!in.bits(kEscapeBits, e)) return Status::fail(endsInside(i, count));
            if (e == 0) {
                std::uint64_t to = 0;
                if (!in.bits(kShiftBits, to)) return Status::fail(endsInside(i, count));
                shift = static_cast<unsigned>(to);
                continue;
            }
            next = static_cast<std::int64_t>(e);
        }
        if (next < 1 || next > 64) {
            return Status::fail("value " + std::to_string(i + 1) + " of a block is " + std::to_string(next) +
                                " bits wide (1 to 64)");
        }
        width = static_cast<unsigned>(next);
        std::uint64_t rest = 0;
        if (!in.bits(width - 1, rest)) return Status::fail(endsInside(i, count));
        const std::uint64_t u = (std::uint64_t{1} << (width - 1)) | rest;
        value += static_cast<std::uint64_t>(unzigzag(u)) << shift;
        out.push_back(static_cast<std::int64_t>(value));
        ++i;
    }
    return Status::ok();
}

} // namespace

Status decodeBlock(std::string_view bytes, std::size_t count, std::vector<std::int64_t>& out) {
    // A run token holds any number of values in a few bits, so a count read
    // from a damaged row could ask for more memory than there is.
    if (count > kMaxBlockValues) {
        return Status::fail("a block of " + std::to_string(count) + " values is more than the most a block holds (" +
                            std::to_string(kMaxBlockValues) + ")");
    }
    const std::size_t before = out.size();
    const auto fail = [&](Status why) {
        out.resize(before);
        return why;
    };
    // Room for what the bytes surely hold: a damaged count costs nothing
    // before the bytes run out.
    out.reserve(before + std::min(count, bytes.size() * 8));
    BitReader in(bytes);
    std::uint64_t mark = 0;
    const bool widths = in.bits(kMarkBits, mark) && mark == (std::uint64_t{1} << kMarkBits) - 1;
    if (!widths) in = BitReader(bytes);
    if (Status read = widths ? decodeWidths(in, count, out) : decodeClasses(in, count, out); !read) {
        return fail(read);
    }
    if (in.left() >= 8) return fail(Status::fail("a block holds more than its " + std::to_string(count) + " values"));
    std::uint64_t padding = 0;
    if (!in.bits(static_cast<unsigned>(in.left()), padding) || padding != 0) {
        return fail(Status::fail("a block's last byte has bits set after its " + std::to_string(count) + " values"));
    }
    return Status::ok();
}

} // namespace hostpulse::archive
