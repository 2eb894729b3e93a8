#pragma once
// The disk reading: size and use of the volume that holds a path.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "os/disk.hpp"

namespace hostpulse::sysinfo {

struct DiskReading {
    std::uint64_t totalBytes = 0;
    std::uint64_t usedBytes = 0; // total - total free, in unsigned arithmetic
    double usedPercent = 0;      // neither rounded nor clamped
};

// A volume that reports 0 bytes in all is 0 % used, not NaN.
DiskReading toDiskReading(const os::DiskSpace& space);

// "/" reads the volume of the working directory.
Result<DiskReading> readDisk(std::string_view path);

} // namespace hostpulse::sysinfo
