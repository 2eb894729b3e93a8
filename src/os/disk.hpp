#pragma once
// Size and free space of the volume that holds a path.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

struct DiskSpace {
    std::uint64_t totalBytes = 0;
    std::uint64_t totalFreeBytes = 0; // free to anyone, not only to this process
};

// "/" names the volume of the working directory (on Windows: the root of its
// drive or share); other paths are taken as the system takes them.
Result<DiskSpace> readDiskSpace(std::string_view path);

} // namespace hostpulse::os
