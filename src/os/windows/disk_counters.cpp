// Physical disks' byte counters, from the disk performance control code.
#include "os/disk_counters.hpp"

#include <windows.h>

#include <winioctl.h>

#include <map>
#include <mutex>

#include "os/windows/handle.hpp"
#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

// The busy time each disk had when first seen. The system keeps no busy
// counter, only the idle time since the disk's counters started and the time of
// the query, so busy time is counted from the first reading in this process.
struct BusyOrigins {
    std::mutex lock;
    std::map<std::string, std::uint64_t, std::less<>> byDisk;
};

std::uint64_t busySinceFirstSeen(const std::string& disk, const DISK_PERFORMANCE& p) {
    static BusyOrigins origins;
    const std::int64_t busy = p.QueryTime.QuadPart - p.IdleTime.QuadPart;
    const std::uint64_t now = busy > 0 ? static_cast<std::uint64_t>(busy) : 0;
    std::lock_guard<std::mutex> hold(origins.lock);
    auto [it, added] = origins.byDisk.try_emplace(disk, now);
    if (!added && now < it->second) it->second = now; // another disk under the same number: start over
    return (now - it->second) / 10'000;               // 100 ns units to milliseconds
}

} // namespace

Status readDiskCounters(std::vector<DiskCounters>& out) {
    out.clear();
    std::string firstFailure;
    // Drive numbers run from 0 up; the first that does not open ends the list.
    for (unsigned number = 0; number < 256; ++number) {
        const std::string name = "PhysicalDrive" + std::to_string(number);
        // Access 0: the performance query needs no read access, so no elevation.
        windows::Handle drive(CreateFileW(windows::widen("\\\\.\\" + name).c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!drive.valid()) {
            const DWORD error = GetLastError();
            if (number == 0 && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                return Status::fail(name + ": " + windows::systemMessage(error));
            }
            break;
        }
        DISK_PERFORMANCE performance{};
        DWORD returned = 0;
        if (!DeviceIoControl(drive.h, IOCTL_DISK_PERFORMANCE, nullptr, 0, &performance, sizeof performance, &returned,
                             nullptr)) {
            // Left out; the reason is told when no disk has counters.
            if (firstFailure.empty()) {
                firstFailure = name + ": IOCTL_DISK_PERFORMANCE: " + windows::systemMessage(GetLastError());
            }
            continue;
        }
        out.push_back(DiskCounters{name, static_cast<std::uint64_t>(performance.BytesRead.QuadPart),
                                   static_cast<std::uint64_t>(performance.BytesWritten.QuadPart),
                                   busySinceFirstSeen(name, performance)});
    }
    if (out.empty() && !firstFailure.empty()) return Status::fail(firstFailure);
    return Status::ok();
}

} // namespace hostpulse::os
