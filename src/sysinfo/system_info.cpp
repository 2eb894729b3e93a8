/*
 * Collects the readings one after another, then converts them into the snapshot in a separate step
 * that touches no system state. The first failed reading ends the collection with its prefix on
 * the message. The graphics sources come last, so their wait is spent only when everything else
 * has succeeded.
 */
#include "sysinfo/system_info.hpp"

#include "sysinfo/cpu_reading.hpp"
#include "sysinfo/disk_reading.hpp"
#include "sysinfo/host_reading.hpp"
#include "sysinfo/memory_reading.hpp"
#include "sysinfo/units.hpp"

namespace hostpulse::sysinfo {

SystemInfo formSystemInfo(double cpuPercent, const MemoryReading& memory, const DiskReading& disk,
                          const HostReading& host, GPUInfo gpus) {
    SystemInfo info;
    info.CPUUsage = formatCPUUsage(cpuPercent);
    info.TotalMemory = bytesToGiB(memory.totalBytes);
    info.UsedMemory = bytesToGiB(memory.usedBytes);
    info.MemoryUsage = memory.loadPercent;
    info.TotalDiskSpaceGB = roundHalfAwayFromZero(bytesToGiB(disk.totalBytes));
    info.UsedDiskSpaceGB = roundHalfAwayFromZero(bytesToGiB(disk.usedBytes));
    // Each figure is rounded on its own, so they need not add up: 11 GiB with 5.5 used shows 11 in
    // all, 6 used and 6 available.
    info.AvailableDiskSpaceGB = roundHalfAwayFromZero(bytesToGiB(disk.totalBytes - disk.usedBytes));
    info.DiskUsagePercent = disk.usedPercent;
    info.OS = host.os;
    info.Hostname = host.hostname;
    info.Platform = host.platform;
    info.PlatformVersion = host.platformVersion;
    info.GPUs = std::move(gpus);
    return info;
}

Result<SystemInfo> collectSystemInfo(CPUReadingState& cpuState) {
    using R = Result<SystemInfo>;
    // This moves the shared previous sample forward, and a later failure here does not put it
    // back.
    auto cpu = readCPUPercent(cpuState);
    HOSTPULSE_TRY_PREFIXED(cpu, "CPU reading: ");
    auto memory = readMemory();
    HOSTPULSE_TRY_PREFIXED(memory, "memory reading: ");
    auto disk = readDisk("/");
    HOSTPULSE_TRY_PREFIXED(disk, "disk reading: ");
    auto host = readHost();
    HOSTPULSE_TRY_PREFIXED(host, "host reading: ");
    auto gpus = getGPUInfo(); // never fails: failing sources are logged and left out
    return R::of(formSystemInfo(cpu.value(), memory.value(), disk.value(), host.value(), std::move(gpus.value())));
}

} // namespace hostpulse::sysinfo
