#pragma once
// What this process itself uses: CPU time, memory, handles, and when it started.
#include <cstdint>

#include "base/result.hpp"

namespace hostpulse::os {

struct ProcessUsage {
    double cpuSeconds = 0;           // user and system (kernel) time together
    std::uint64_t residentBytes = 0; // resident set (Linux), working set (Windows)
    double startTimeSeconds = 0;     // since the Unix epoch
    std::uint64_t openHandles = 0;   // open file descriptors (Linux), handles (Windows)
};

Result<ProcessUsage> readProcessUsage();

// What openHandles counts, as the usual process family names it:
// "process_open_fds" or "process_open_handles".
const char* openHandlesFamily();

} // namespace hostpulse::os
