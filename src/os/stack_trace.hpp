#pragma once
#include <cstddef>
#include <string>

namespace hostpulse::os {

// A readable trace of the calling thread's stack, at most `maxBytes` long.
std::string stackTrace(std::size_t maxBytes);

} // namespace hostpulse::os
