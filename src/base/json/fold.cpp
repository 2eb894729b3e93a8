/*
 * Compares two UTF-8 texts without regard to letter case, walking both one code point at a time
 * and folding only where the two differ. Folding maps a code point to a single other one, testing
 * the ranges in ascending order, so later tests rely on the earlier ones having returned. Bytes
 * that start no valid sequence become numbers past the Unicode range, which folding leaves alone.
 */
#include "base/json/fold.hpp"

#include "base/json/utf8.hpp"

namespace hostpulse::json::detail {

namespace {

// Upper-case code point of an alternating upper/lower pair run.
constexpr bool pairUpper(char32_t c, char32_t first, char32_t last) {
    // Parity counts from first, so a run may start on an odd code point: with first 0x139, 0x13B
    // is at offset 2 and upper case, while 0x13C at offset 3 is not.
    return c >= first && c <= last && ((c - first) % 2 == 0);
}

// The next code point of `s` at `i`; a byte that starts no valid sequence
// becomes a value above U+10FFFF of its own, so it matches only itself.
char32_t next(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    if (*p < 0x80) {
        ++i;
        return *p;
    }
    const std::size_t n = utf8SequenceLength(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    if (n == 0) {
        ++i;
        return 0x110000 + *p;
    }
    i += n;
    return utf8Decode(p, n);
}

} // namespace

char32_t simpleFold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c < 0x100) {
        if (c == 0xB5) return 0x3BC; // micro sign -> Greek mu
        if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return c + 32;
        return c;
    }
    if (c < 0x180) {
        // U+0130 sits at an even offset in the run from 0x100, so without this return it would
        // fold to 0x131.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c; // no simple folding
        if (c == 0x178) return 0xFF;
        if (c == 0x17F) return 's';
        if (pairUpper(c, 0x100, 0x137) || pairUpper(c, 0x14A, 0x177)) return c + 1;
        if (pairUpper(c, 0x139, 0x148) || pairUpper(c, 0x179, 0x17E)) return c + 1;
        return c;
    }
    if (c < 0x250) {
        switch (c) {
        case 0x1C4:
        case 0x1C5: return 0x1C6;
        case 0x1C7:
        case 0x1C8: return 0x1C9;
        case 0x1CA:
        case 0x1CB: return 0x1CC;
        case 0x1F1:
        case 0x1F2: return 0x1F3;
        case 0x1F4: return 0x1F5;
        default: break;
        }
        if (pairUpper(c, 0x1CD, 0x1DC) || pairUpper(c, 0x1DE, 0x1EF) || pairUpper(c, 0x1F8, 0x21F) ||
            pairUpper(c, 0x222, 0x233) || pairUpper(c, 0x246, 0x24F)) {
            return c + 1;
        }
        return c;
    }
    if (c < 0x400) {
        switch (c) {
        case 0x345: return 0x3B9;
        case 0x37F: return 0x3F3;
        case 0x386: return 0x3AC;
        case 0x38C: return 0x3CC;
        case 0x3C2: return 0x3C3;
        case 0x3CF: return 0x3D7;
        case 0x3D0: return 0x3B2;
        case 0x3D1: return 0x3B8;
        case 0x3D5: return 0x3C6;
        case 0x3D6: return 0x3C0;
        case 0x3F0: return 0x3BA;
        case 0x3F1: return 0x3C1;
        case 0x3F4: return 0x3B8;
        case 0x3F5: return 0x3B5;
        case 0x3F7: return 0x3F8;
        case 0x3F9: return 0x3F2;
        case 0x3FA: return 0x3FB;
        default: break;
        }
        if (c == 0x370 || c == 0x372 || c == 0x376) return c + 1;
        // The accented capitals stand at irregular distances from their lower case: 0x388 + 37 =
        // 0x3AD, but 0x38E + 63 = 0x3CD.
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
        if (pairUpper(c, 0x3D8, 0x3EF)) return c + 1;
        if (c >= 0x3FD && c <= 0x3FF) return c - 130;
        return c;
    }
    if (c < 0x530) {
        if (c <= 0x40F) return c + 80;
        if (c <= 0x42F) return c + 32;
        // U+04C0 has its partner away at 0x4CF, so the pairs between them start on odd code points
        // and need their own run from 0x4C1 to 0x4CE.
        if (c == 0x4C0) return 0x4CF;
        if (pairUpper(c, 0x460, 0x481) || pairUpper(c, 0x48A, 0x4BF) || pairUpper(c, 0x4D0, 0x52F)) return c + 1;
        if (pairUpper(c, 0x4C1, 0x4CE)) return c + 1;
        return c;
    }
    if (c >= 0x531 && c <= 0x556) return c + 48;
    if (c >= 0x1E00 && c <= 0x1EFF) {
        if (c == 0x1E9B) return 0x1E61;
        if (c == 0x1E9E) return 0xDF;
        if (pairUpper(c, 0x1E00, 0x1E95) || pairUpper(c, 0x1EA0, 0x1EFF)) return c + 1;
        return c;
    }
    switch (c) {
    case 0x2126: return 0x3C9; // Ohm sign -> omega
    case 0x212A: return 'k';   // Kelvin sign
    case 0x212B: return 0xE5;  // Angstrom sign -> a with ring
    default: break;
    }
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

bool equalFold(std::string_view a, std::string_view b) {
    // Byte lengths are not compared first, as matching texts can differ in size: the Kelvin sign
    // takes three bytes and matches the one-byte k.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = next(a, i);
        const char32_t y = next(b, j);
        if (x != y && simpleFold(x) != simpleFold(y)) return false;
    }
    // When one text runs out first it is only a prefix of the other, which is no match.
    return i == a.size() && j == b.size();
}

} // namespace hostpulse::json::detail
