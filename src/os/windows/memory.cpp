/*
 * Reports total and available physical memory in bytes and the share in use in percent, all from
 * one system call.
 */
#include "os/memory.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {

Result<MemoryStatus> readMemoryStatus() {
    MEMORYSTATUSEX status{};
    // The call fails unless dwLength holds the structure's size.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return Result<MemoryStatus>::fail("GlobalMemoryStatusEx: " + windows::systemMessage(GetLastError()));
    }
    return Result<MemoryStatus>::of(MemoryStatus{status.ullTotalPhys, status.ullAvailPhys, status.dwMemoryLoad});
}

} // namespace hostpulse::os
