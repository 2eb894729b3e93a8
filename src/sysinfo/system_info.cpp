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
    auto cpu = readCPUPercent(cpuState);
    if (!cpu) return R::fail("CPU reading: " + cpu.message());
    auto memory = readMemory();
    if (!memory) return R::fail("memory reading: " + memory.message());
    auto disk = readDisk("/");
    if (!disk) return R::fail("disk reading: " + disk.message());
    auto host = readHost();
    if (!host) return R::fail("host reading: " + host.message());
    auto gpus = getGPUInfo(); // never fails: failing sources are logged and left out
    return R::of(formSystemInfo(cpu.value, memory.value, disk.value, host.value, std::move(gpus.value)));
}

} // namespace hostpulse::sysinfo
