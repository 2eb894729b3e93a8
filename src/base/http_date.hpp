#pragma once
#include <cstdint>
#include <string>

namespace hostpulse {

// The IMF-fixdate form of an HTTP date, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHTTPDate(std::int64_t unixSeconds);

} // namespace hostpulse
