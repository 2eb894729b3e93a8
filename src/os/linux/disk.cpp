/*
 * Asks statvfs for a volume's block counts and turns them into bytes.
 */
#include "os/disk.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>

namespace hostpulse::os {

Result<DiskSpace> readDiskSpace(std::string_view path) {
    // "/" means the volume of the working directory, as it does on Windows.
    const std::string target = path == "/" ? std::string(".") : std::string(path);
    struct statvfs fs {};
    if (statvfs(target.c_str(), &fs) != 0) {
        return Result<DiskSpace>::fail("statvfs " + std::string(path) + ": " + std::generic_category().message(errno));
    }
    DiskSpace d;
    // Blocks are counted in units of f_frsize: 1,000 blocks of 4,096 bytes give 4,096,000.
    d.totalBytes = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
    // f_bfree includes the blocks reserved for root, which f_bavail would leave out.
    d.totalFreeBytes = static_cast<std::uint64_t>(fs.f_bfree) * fs.f_frsize;
    return Result<DiskSpace>::of(d);
}

} // namespace hostpulse::os
