/*
 * Turns the operating system's byte counts for a volume into a reading; a failed query is passed
 * on before any arithmetic.
 */
#include "sysinfo/disk_reading.hpp"

namespace hostpulse::sysinfo {

DiskReading toDiskReading(const os::DiskSpace& space) {
    DiskReading d;
    d.totalBytes = space.totalBytes;
    d.usedBytes = space.totalBytes - space.totalFreeBytes;
    if (space.totalBytes != 0) {
        const double total = static_cast<double>(space.totalBytes);
        // With 200 bytes in all and 50 free: (200 - 50) / 200 * 100 = 75.
        d.usedPercent = (total - static_cast<double>(space.totalFreeBytes)) / total * 100;
    }
    return d;
}

Result<DiskReading> readDisk(std::string_view path) {
    const auto space = os::readDiskSpace(path);
    HOSTPULSE_TRY(space);
    return Result<DiskReading>::of(toDiskReading(space.value()));
}

} // namespace hostpulse::sysinfo
