#pragma once
// Facts that name this machine and its operating system.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

// "windows" or "linux".
std::string_view osName();

// The host name without its domain.
Result<std::string> readHostName();

// The operating system's product name, e.g. "Microsoft Windows 11 Pro" or
// "Debian GNU/Linux 12 (bookworm)".
Result<std::string> readPlatformName();

// The operating system's version, e.g. "10.0.22631 Build 22631" or a kernel release.
Result<std::string> readPlatformVersion();

} // namespace hostpulse::os
