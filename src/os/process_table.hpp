#pragma once
// Every process the system lists, with its CPU time and resident memory.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string name;                // the executable's name ("bash", "svchost.exe")
    std::uint64_t cpuTime = 0;       // user + system, in processTimeUnitsPerSecond() units
    std::uint64_t residentBytes = 0; // resident set (Linux), working set (Windows)
};

// Units of ProcessEntry::cpuTime per second.
std::uint64_t processTimeUnitsPerSecond();

// One entry per process, in the system's order; `out` is replaced (its
// storage reused). A process that ends while it is read is left out.
Status readProcessTable(std::vector<ProcessEntry>& out);

} // namespace hostpulse::os
