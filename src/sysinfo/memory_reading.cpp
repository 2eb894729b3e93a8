/*
 * Derives used memory as total minus available and hands on the system's load percentage; a failed
 * query yields no reading.
 */
#include "sysinfo/memory_reading.hpp"

#include "os/memory.hpp"

namespace hostpulse::sysinfo {

Result<MemoryReading> readMemory() {
    const auto status = os::readMemoryStatus();
    HOSTPULSE_TRY(status);
    const os::MemoryStatus& m = status.value();
    return Result<MemoryReading>::of(MemoryReading{m.totalBytes, m.totalBytes - m.availableBytes, m.loadPercent});
}

} // namespace hostpulse::sysinfo
