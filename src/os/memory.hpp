#pragma once
// Physical memory as the system reports it.
#include <cstdint>

#include "base/result.hpp"

namespace hostpulse::os {

struct MemoryStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    std::uint32_t loadPercent = 0; // the system's own load figure, 0..100
};

Result<MemoryStatus> readMemoryStatus();

} // namespace hostpulse::os
