#pragma once
// How long the system has been up.
#include <cstdint>

#include "base/result.hpp"

namespace hostpulse::os {

// Milliseconds since the system started (Linux: /proc/uptime; Windows:
// GetTickCount64). The boot time is the wall clock now minus this.
Result<std::uint64_t> readUptimeMilliseconds();

} // namespace hostpulse::os
