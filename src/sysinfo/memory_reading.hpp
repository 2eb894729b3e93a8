#pragma once
// The memory reading: physical memory and the system's own load figure.
#include <cstdint>

#include "base/result.hpp"

namespace hostpulse::sysinfo {

struct MemoryReading {
    std::uint64_t totalBytes = 0;
    std::uint64_t usedBytes = 0;
    std::uint32_t loadPercent = 0; // the system's figure, not recomputed from the bytes
};

Result<MemoryReading> readMemory();

} // namespace hostpulse::sysinfo
