// Uptime from the system's millisecond tick count, which counts from boot.
#include "os/uptime.hpp"

#include <windows.h>

namespace hostpulse::os {

Result<std::uint64_t> readUptimeMilliseconds() { return Result<std::uint64_t>::of(GetTickCount64()); }

} // namespace hostpulse::os
