#pragma once
#include <cstddef>
#include <string_view>

namespace hostpulse::staticsite {

// How many leading bytes of a file the content sniffing looks at.
inline constexpr std::size_t kSniffLength = 512;

// The content type of `data` judged from its first bytes (at most kSniffLength),
// by the first matching rule of a fixed ordered list; "application/octet-stream"
// when none matches.
std::string_view detectContentType(std::string_view data);

} // namespace hostpulse::staticsite
