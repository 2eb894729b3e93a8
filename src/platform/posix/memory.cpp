/*
 * Computes total, available and used memory from /proc/meminfo, failing unless both figures are
 * present and plausible.
 */
#include "platform/memory.hpp"

#include <cmath>
#include <fstream>
#include <string>

namespace hostpulse::platform {

Result<MemoryStatus> readMemoryStatus() {
    std::ifstream in("/proc/meminfo");
    if (!in) return Result<MemoryStatus>::fail("open /proc/meminfo failed");
    // Lines "Name:   value kB"; the two we need come near the top.
    std::uint64_t totalKiB = 0, availableKiB = 0;
    bool haveTotal = false, haveAvailable = false;
    std::string name, unit;
    std::uint64_t value = 0;
    while (!(haveTotal && haveAvailable) && in >> name >> value) {
        // Takes the rest of the line, so entries without a unit parse like those with "kB".
        std::getline(in, unit);
        if (name == "MemTotal:") {
            totalKiB = value;
            haveTotal = true;
        } else if (name == "MemAvailable:") {
            availableKiB = value;
            haveAvailable = true;
        }
    }
    // A zero total would divide by zero below, and an available figure above the total would wrap
    // the unsigned subtraction.
    if (!haveTotal || !haveAvailable || totalKiB == 0 || availableKiB > totalKiB) {
        return Result<MemoryStatus>::fail("read /proc/meminfo: no MemTotal and MemAvailable");
    }
    MemoryStatus m;
    m.totalBytes = totalKiB * 1024;
    m.availableBytes = availableKiB * 1024;
    const double used = static_cast<double>(totalKiB - availableKiB);
    // With 8000 KiB total and 6000 available, 2000 are used and the load is 25.
    m.loadPercent = static_cast<std::uint32_t>(std::lround(used * 100.0 / static_cast<double>(totalKiB)));
    return Result<MemoryStatus>::of(m);
}

} // namespace hostpulse::platform
