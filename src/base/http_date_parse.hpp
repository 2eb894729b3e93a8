#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace hostpulse {

// Reads an HTTP date in any of its three forms and returns Unix seconds:
//   IMF-fixdate  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850      "Sunday, 06-Nov-94 08:49:37 GMT"
//   asctime      "Sun Nov  6 08:49:37 1994"
// Anything else, or a date that does not exist, gives nothing.
std::optional<std::int64_t> parseHTTPDate(std::string_view text);

} // namespace hostpulse
