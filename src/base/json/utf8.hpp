#pragma once
// UTF-8 sequence checks shared by the reader and the writer.
#include <cstddef>

namespace hostpulse::json::detail {

// Length (2 to 4) of the well-formed UTF-8 sequence that starts at `p`, a byte
// of 0x80 or above, or 0 when the byte starts none: a stray continuation byte,
// a sequence cut short, an overlong form, a surrogate or a code point above
// U+10FFFF.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    const std::size_t left = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 2) return 0;
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
        if (p[1] < lo || p[1] > hi) return 0;
        return cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 2) return 0;
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80; // no overlong forms
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        if (p[1] < lo || p[1] > hi) return 0;
        return cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// The code point of a well-formed sequence of length n (see above).
inline char32_t utf8Decode(const unsigned char* p, std::size_t n) {
    switch (n) {
    case 2: return static_cast<char32_t>(((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu));
    case 3: return static_cast<char32_t>(((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
    default:
        return static_cast<char32_t>(((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                     (p[3] & 0x3Fu));
    }
}

} // namespace hostpulse::json::detail
