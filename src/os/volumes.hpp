#pragma once
// Every fixed volume with its size and free space.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

struct VolumeSpace {
    std::string name;       // the mount point ("/", "/home") or drive root ("C:\")
    std::string fileSystem; // "ext4", "NTFS"
    std::uint64_t sizeBytes = 0;
    std::uint64_t freeBytes = 0;      // free to anyone
    std::uint64_t availableBytes = 0; // free to this process's user
};

// Fixed volumes of real file systems (no pseudo, network, removable or
// optical ones), each once, in mount table or drive letter order; `out` is
// replaced. A volume that cannot be read is left out.
Status readVolumes(std::vector<VolumeSpace>& out);

} // namespace hostpulse::os
