#pragma once
// The graphics adapters of the /system_info answer, from three sources asked in
// turn: NVIDIA (NVML), AMD (the rocm-smi tool) and the video controllers WMI
// knows. A failing source is logged and left out; the collection never fails.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "os/wmi.hpp"

namespace hostpulse::sysinfo {

// One adapter: "name", "uuid", ... "memory_clock_speed" and, for a video
// controller, "driver_version". Every value is text.
using GPURecord = std::map<std::string, std::string>;

// "gpu%d" -> GPURecord; "amd_gpu%d_info%d" -> one line of rocm-smi's output.
using GPUInfo = std::map<std::string, std::variant<GPURecord, std::string>>;

using os::Win32_VideoController;

// How long rocm-smi and the WMI query may take before their source gives up.
inline constexpr std::chrono::milliseconds kGPUSourceLimit = std::chrono::seconds(10);

Result<GPUInfo> getNvidiaGPUInfo();
Result<GPUInfo> getAmdGPUInfo();
Result<GPUInfo> getIntegratedGPUInfo();

struct GPUSources {
    Result<GPUInfo> (*nvidia)() = getNvidiaGPUInfo;
    Result<GPUInfo> (*amd)() = getAmdGPUInfo;
    Result<GPUInfo> (*integrated)() = getIntegratedGPUInfo;
};

// Asks the three sources in order; a later source's entry replaces an earlier
// one of the same key. When none contributed, gpu0 is the placeholder. Blocks
// for as long as the sources take (bounded by kGPUSourceLimit each).
Result<GPUInfo> getGPUInfo(const GPUSources& sources = {});

// The 13-key record with every value "N/A" (no "driver_version").
GPURecord placeholderGPURecord();

// rocm-smi's output, one entry per piece between line feeds (every piece, the
// empty ones too; a carriage return stays with its line).
GPUInfo amdOutputEntries(std::string_view output);

// One 14-key record per controller, under gpu0, gpu1, ... in list order.
GPUInfo videoControllerEntries(const std::vector<Win32_VideoController>& controllers);

} // namespace hostpulse::sysinfo
