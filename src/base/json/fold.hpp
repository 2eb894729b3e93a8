#pragma once
// Key comparison without regard to letter case, by Unicode simple case folding.
#include <string_view>

namespace hostpulse::json::detail {

// The simple case folding of a code point (C and S mappings), for ASCII,
// Latin-1, Latin Extended-A, the regular runs of Latin Extended-B, Greek,
// Cyrillic, Armenian, Latin Extended Additional, fullwidth Latin and the signs
// that fold into those (U+017F long s to s, U+212A Kelvin to k, U+2126 Ohm,
// U+212B Angstrom). Other code points fold to themselves.
char32_t simpleFold(char32_t c);

// True when both UTF-8 texts are equal code point by code point after
// folding. A byte outside a valid UTF-8 sequence only matches the same byte.
bool equalFold(std::string_view a, std::string_view b);

} // namespace hostpulse::json::detail
