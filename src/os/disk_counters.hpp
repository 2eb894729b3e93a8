#pragma once
// Bytes read and written by each physical disk.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

struct DiskCounters {
    std::string name; // Linux: "sda", "nvme0n1"; Windows: "PhysicalDrive0"
    std::uint64_t readBytes = 0;
    std::uint64_t writeBytes = 0;
    std::optional<std::uint64_t> busyMilliseconds; // time with I/O in flight, where the system keeps it
};

// Whole physical disks only (no partitions, no loop, ram or device-mapper
// devices); `out` is replaced. A system that keeps no such counters (Wine)
// fails with its reason.
Status readDiskCounters(std::vector<DiskCounters>& out);

} // namespace hostpulse::os
