#pragma once
// The /system_info snapshot: CPU, memory, disk, host and graphics adapters.
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json/json.hpp"
#include "base/result.hpp"
#include "sysinfo/gpu.hpp"

namespace hostpulse::sysinfo {

// Members are declared in the byte order of their keys, which is the order the
// answer lists them in.
struct SystemInfo {
    double AvailableDiskSpaceGB = 0;
    std::string CPUUsage;
    double DiskUsagePercent = 0;
    GPUInfo GPUs;
    std::string Hostname;
    std::uint32_t MemoryUsage = 0;
    std::string OS;
    std::string Platform;
    std::string PlatformVersion;
    double TotalDiskSpaceGB = 0;
    double TotalMemory = 0;
    double UsedDiskSpaceGB = 0;
    double UsedMemory = 0;
};

inline auto jsonFields(const SystemInfo*) {
    return std::tuple{json::field("available_disk_space_gb", &SystemInfo::AvailableDiskSpaceGB),
                      json::field("cpu_usage", &SystemInfo::CPUUsage),
                      json::field("disk_usage_percent", &SystemInfo::DiskUsagePercent),
                      json::field("gpu_info", &SystemInfo::GPUs),
                      json::field("hostname", &SystemInfo::Hostname),
                      json::field("memory_usage", &SystemInfo::MemoryUsage),
                      json::field("os", &SystemInfo::OS),
                      json::field("platform", &SystemInfo::Platform),
                      json::field("platform_version", &SystemInfo::PlatformVersion),
                      json::field("total_disk_space_gb", &SystemInfo::TotalDiskSpaceGB),
                      json::field("total_memory", &SystemInfo::TotalMemory),
                      json::field("used_disk_space_gb", &SystemInfo::UsedDiskSpaceGB),
                      json::field("used_memory", &SystemInfo::UsedMemory)};
}

struct CPUReadingState;
struct MemoryReading;
struct DiskReading;
struct HostReading;

// The snapshot from readings already taken (pure: units and rounding only).
SystemInfo formSystemInfo(double cpuPercent, const MemoryReading& memory, const DiskReading& disk,
                          const HostReading& host, GPUInfo gpus);

// Takes every reading of the machine now, the CPU reading against `cpu`. Blocks
// (the GPU sources run programs and queries); fails with a text naming the
// reading that failed.
Result<SystemInfo> collectSystemInfo(CPUReadingState& cpu);

} // namespace hostpulse::sysinfo
