#include "os/disk.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {

Result<DiskSpace> readDiskSpace(std::string_view path) {
    // A rooted path without a drive ("/") is the root of the working directory's drive.
    const std::wstring widePath = windows::widen(path);
    ULARGE_INTEGER availableToCaller{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(widePath.c_str(), &availableToCaller, &total, &totalFree)) {
        return Result<DiskSpace>::fail("GetDiskFreeSpaceExW " + std::string(path) + ": " +
                                       windows::systemMessage(GetLastError()));
    }
    return Result<DiskSpace>::of(DiskSpace{total.QuadPart, totalFree.QuadPart});
}

} // namespace hostpulse::os
