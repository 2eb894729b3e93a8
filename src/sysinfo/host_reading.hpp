#pragma once
// The host reading: what the machine and its operating system are called.
#include <string>

#include "base/result.hpp"

namespace hostpulse::sysinfo {

struct HostReading {
    std::string os;              // "windows" or "linux"
    std::string hostname;        // without its domain
    std::string platform;        // product name, e.g. "Microsoft Windows 11 Pro"
    std::string platformVersion; // e.g. "10.0.22631 Build 22631"
};

Result<HostReading> readHost();

} // namespace hostpulse::sysinfo
