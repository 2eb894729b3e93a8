#include "os/nvidia.hpp"

#include <cstring>

#include "os/nvidia_places.hpp"
#include "os/shared_library.hpp"

namespace hostpulse::os::nvidia {
namespace {

// The few pieces of the management library's C interface used here, written
// from its public documentation (no SDK header at build time).
using NvmlReturn = int;               // nvmlReturn_t
constexpr NvmlReturn kSuccess = 0;    // NVML_SUCCESS
struct NvmlDeviceRecord;              // opaque
using NvmlDevice = NvmlDeviceRecord*; // nvmlDevice_t
struct NvmlUtilization {              // nvmlUtilization_t
    unsigned int gpu;                 // percent of the last sample period a kernel ran
    unsigned int memory;              // percent of it the device memory was read or written
};
struct NvmlMemory {           // nvmlMemory_t
    unsigned long long total; // bytes
    unsigned long long free;
    unsigned long long used;
};
constexpr int kTemperatureGpu = 0;       // NVML_TEMPERATURE_GPU, the die
constexpr unsigned kNameBufferSize = 96; // NVML_DEVICE_NAME_V2_BUFFER_SIZE, the largest documented

// Every function used, bound by name when the library loads.
struct Functions {
    NvmlReturn (*init)() = nullptr;
    NvmlReturn (*shutdown)() = nullptr;
    const char* (*errorString)(NvmlReturn) = nullptr;
    NvmlReturn (*deviceCount)(unsigned int*) = nullptr;
    NvmlReturn (*deviceByIndex)(unsigned int, NvmlDevice*) = nullptr;
    NvmlReturn (*name)(NvmlDevice, char*, unsigned int) = nullptr;
    NvmlReturn (*utilization)(NvmlDevice, NvmlUtilization*) = nullptr;
    NvmlReturn (*memory)(NvmlDevice, NvmlMemory*) = nullptr;
    NvmlReturn (*temperature)(NvmlDevice, int, unsigned int*) = nullptr;
    NvmlReturn (*power)(NvmlDevice, unsigned int*) = nullptr; // milliwatts
    NvmlReturn (*fan)(NvmlDevice, unsigned int*) = nullptr;   // percent of the fan's top speed
};

// Looks `name` up and gives it the type of `slot`; the error names what is missing.
template <class F>
Status bind(SharedLibrary& shared, const std::string& path, const char* name, F& slot) {
    const AnyFunction found = findFunction(shared, name);
    if (found == nullptr) return Failure{"nvidia: " + path + " has no " + name};
    slot = reinterpret_cast<F>(found);
    return {};
}

Status bindAll(SharedLibrary& shared, const std::string& path, Functions& f) {
    HOSTPULSE_TRY(bind(shared, path, "nvmlInit_v2", f.init));
    HOSTPULSE_TRY(bind(shared, path, "nvmlShutdown", f.shutdown));
    HOSTPULSE_TRY(bind(shared, path, "nvmlErrorString", f.errorString));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetCount_v2", f.deviceCount));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetHandleByIndex_v2", f.deviceByIndex));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetName", f.name));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetUtilizationRates", f.utilization));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetMemoryInfo", f.memory));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetTemperature", f.temperature));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetPowerUsage", f.power));
    HOSTPULSE_TRY(bind(shared, path, "nvmlDeviceGetFanSpeed", f.fan));
    return {};
}

std::string errorText(const Functions& f, NvmlReturn code) {
    const char* text = f.errorString(code);
    return text != nullptr ? std::string(text) : "error " + std::to_string(code);
}

// One device's entry; a figure whose call fails (not supported, no
// permission, the device gone) stays empty.
Gpu readGpu(const Functions& f, unsigned index) {
    Gpu gpu;
    gpu.index = index;
    NvmlDevice device = nullptr;
    if (f.deviceByIndex(index, &device) != kSuccess) return gpu;
    char name[kNameBufferSize] = {};
    if (f.name(device, name, kNameBufferSize) == kSuccess) gpu.name.assign(name, strnlen(name, kNameBufferSize));
    NvmlUtilization utilization{};
    if (f.utilization(device, &utilization) == kSuccess) {
        gpu.utilizationPercent = utilization.gpu;
        gpu.memoryUtilizationPercent = utilization.memory;
    }
    NvmlMemory memory{};
    if (f.memory(device, &memory) == kSuccess) {
        gpu.memoryUsedBytes = memory.used;
        gpu.memoryTotalBytes = memory.total;
    }
    unsigned int value = 0;
    if (f.temperature(device, kTemperatureGpu, &value) == kSuccess) gpu.temperatureCelsius = value;
    if (f.power(device, &value) == kSuccess) gpu.powerWatts = static_cast<double>(value) / 1000.0;
    if (f.fan(device, &value) == kSuccess) gpu.fanPercent = value;
    return gpu;
}

} // namespace

struct Library {
    SharedLibraryHandle shared; // keeps the code mapped
    std::string path;           // where it came from
    Functions f;                // bound and initialised
};

void LibraryUnloader::operator()(Library* library) const {
    if (library == nullptr) return;
    // Shut down while the code is still mapped; the handle then unloads it.
    library->f.shutdown();
    delete library;
}

Result<LibraryHandle> loadLibrary(const LibrarySearch& where) {
    const std::vector<std::string> places = where.paths.empty() ? defaultLibraryPlaces() : where.paths;
    if (places.empty()) return Failure{"nvidia: no place to look for the management library"};
    // The first place that loads is the one used, as the loader itself would.
    std::string tried;
    for (const std::string& place : places) {
        auto opened = openSharedLibrary(place);
        if (!opened) {
            tried += (tried.empty() ? "" : "; ") + opened.message();
            continue;
        }
        Functions f;
        HOSTPULSE_TRY(bindAll(*opened.value(), place, f));
        if (const NvmlReturn code = f.init(); code != kSuccess) {
            return Failure{"nvidia: nvmlInit_v2 in " + place + " failed: " + errorText(f, code)};
        }
        return Result<LibraryHandle>::of(LibraryHandle(new Library{std::move(opened).value(), place, f}));
    }
    return Failure{"nvidia: no management library (" + tried + ")"};
}

const std::string& loadedFrom(const Library& library) { return library.path; }

Status readGpus(Library& library, std::vector<Gpu>& out) {
    out.clear();
    unsigned int count = 0;
    if (const NvmlReturn code = library.f.deviceCount(&count); code != kSuccess) {
        return Failure{"nvidia: nvmlDeviceGetCount_v2 failed: " + errorText(library.f, code)};
    }
    out.reserve(count);
    for (unsigned index = 0; index < count; ++index) out.push_back(readGpu(library.f, index));
    return {};
}

} // namespace hostpulse::os::nvidia
