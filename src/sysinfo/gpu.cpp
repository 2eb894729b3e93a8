/*
 * Builds one map of graphics adapters by asking three sources in turn and merging what each
 * returns. Every source produces its own map or a failure: the first yields a fixed record once
 * the library has started and counted devices, the second splits a tool's output into text
 * entries, the third turns a query's rows into records. The merge is by key, so the order of the
 * sources decides which entry survives.
 */
#include "sysinfo/gpu.hpp"

#include "runtime/log.hpp"
#include "os/nvml.hpp"
#include "os/process.hpp"

#include <string>
#include <utility>

namespace hostpulse::sysinfo {
namespace {

constexpr const char* kUnknownKeys[] = {
    "uuid",        "temperature_gpu",    "utilization_gpu",     "utilization_mem",     "memory_total",
    "memory_used", "memory_free",        "encoder_utilization", "decoder_utilization", "fan_speed",
    "clock_speed", "memory_clock_speed",
};

// The name goes in first and the remaining twelve keys are filled with "N/A". Callers may add
// further keys, but emplace does not overwrite one that is already there.
GPURecord recordNamed(std::string name) {
    GPURecord record;
    record.emplace("name", std::move(name));
    for (const char* key : kUnknownKeys) record.emplace(key, "N/A");
    return record;
}

} // namespace

GPURecord placeholderGPURecord() { return recordNamed("N/A"); }

// Counter and piece number are the same, so both numbers in a key match. "a\nb\n" gives
// amd_gpu0_info0 = "a", amd_gpu1_info1 = "b" and amd_gpu2_info2 = ""; empty output still gives one
// empty entry.
GPUInfo amdOutputEntries(std::string_view output) {
    GPUInfo info;
    std::size_t i = 0;
    for (std::size_t start = 0;; ++i) {
        const std::size_t end = output.find('\n', start);
        const std::string n = std::to_string(i);
        std::string key = "amd_gpu";
        key += n;
        key += "_info";
        key += n;
        info.emplace(std::move(key), std::string(output.substr(
                                         start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        // The end test comes after the insert, so the piece behind the last line feed is kept too.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return info;
}

GPUInfo videoControllerEntries(const std::vector<Win32_VideoController>& controllers) {
    GPUInfo info;
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        GPURecord record = recordNamed(controllers[i].Name);
        record.emplace("driver_version", controllers[i].DriverVersion);
        info.emplace("gpu" + std::to_string(i), std::move(record));
    }
    return info;
}

Result<GPUInfo> getNvidiaGPUInfo() {
    if (Status s = os::nvml::init(); !s) return Result<GPUInfo>::fail("Failed to initialize NVML: " + s.message());
    // The count is held while the library is shut down and tested only afterwards, so a failed
    // count does not skip the shutdown.
    Result<unsigned> count = os::nvml::deviceCount();
    (void)os::nvml::shutdown();
    HOSTPULSE_TRY_PREFIXED(count, "Failed to get device count: ");
    // Devices are not read: the source yields the placeholder alone.
    GPUInfo info;
    info.emplace("gpu0", placeholderGPURecord());
    return Result<GPUInfo>::of(std::move(info));
}

Result<GPUInfo> getAmdGPUInfo() {
    Result<std::string> run = os::runAndCollect("rocm-smi", {"--showallinfo"}, kGPUSourceLimit);
    HOSTPULSE_TRY_PREFIXED(run, "Failed to run rocm-smi: ");
    return Result<GPUInfo>::of(amdOutputEntries(run.value()));
}

Result<GPUInfo> getIntegratedGPUInfo() {
    std::vector<Win32_VideoController> controllers;
    Status query = os::queryVideoControllers("SELECT Name, AdapterRAM, DriverVersion FROM Win32_VideoController",
                                             controllers, kGPUSourceLimit);
    HOSTPULSE_TRY_PREFIXED(query, "Failed to query WMI: ");
    return Result<GPUInfo>::of(videoControllerEntries(controllers));
}

Result<GPUInfo> getGPUInfo(const GPUSources& sources) {
    struct Source {
        Result<GPUInfo> (*get)();
        const char* failure;
    };
    const Source order[] = {
        {sources.nvidia, "Failed to get NVIDIA GPU info: "},
        {sources.amd, "Failed to get AMD GPU info: "},
        {sources.integrated, "Failed to get integrated GPU info: "},
    };
    GPUInfo info;
    for (const Source& source : order) {
        Result<GPUInfo> got = source.get();
        if (!got) {
            log::print(source.failure + got.message() + "\n");
            // A failure costs only this source's entries; the next one is still asked.
            continue;
        }
        // The NVIDIA source's gpu0 gives way here to the first video controller's gpu0, while the
        // amd_gpu keys collide with neither.
        for (auto& [key, value] : got.value()) info.insert_or_assign(key, std::move(value));
    }
    // Reached with an empty map when the sources failed or succeeded without entries, such as a
    // query that found no controller.
    if (info.empty()) info.emplace("gpu0", placeholderGPURecord());
    return Result<GPUInfo>::of(std::move(info));
}

} // namespace hostpulse::sysinfo
