#pragma once
// NVIDIA GPUs through the vendor's management library, loaded at run time and
// bound function by function (no SDK at build time). /system_info's own NVML
// binding (os/nvml.hpp) is a different thing and stays disabled.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os::nvidia {

struct Gpu {
    std::string name;                                 // empty when the device does not give it
    std::optional<unsigned> utilizationPercent;       // GPU busy over the driver's last period
    std::optional<unsigned> memoryUtilizationPercent; // memory controller busy
    std::optional<std::uint64_t> memoryUsedBytes;
    std::optional<std::uint64_t> memoryTotalBytes;
    std::optional<unsigned> temperatureCelsius;
    std::optional<double> powerWatts;
    std::optional<unsigned> fanPercent;
    unsigned index = 0; // the library's device index: tells two cards of one model apart

    friend bool operator==(const Gpu&, const Gpu&) = default;
};

// The loaded and initialised library; unloading shuts it down.
struct Library;
struct LibraryUnloader {
    void operator()(Library* library) const;
};
using LibraryHandle = std::unique_ptr<Library, LibraryUnloader>;

// Where the library is looked for. Empty: the platform's own places (Windows:
// nvml.dll in the system directory, then in the driver's folder under
// Program Files, each by full path, never through the working directory or
// PATH; Linux: libnvidia-ml.so.1 through the dynamic loader's search). Tests
// name a stand-in by full path.
struct LibrarySearch {
    std::vector<std::string> paths;
};

// Loads the library, resolves every function used and initialises it. An
// absent library, a missing function or a failed initialisation yields an
// error that says which.
Result<LibraryHandle> loadLibrary(const LibrarySearch& where = {});

// The place the library was loaded from, as it was named (for the log).
const std::string& loadedFrom(const Library& library);

// One entry per device, in the library's order; a figure a device does not
// report is left empty. `out` is replaced (left empty when the device count
// itself fails, the only failure). Several threads may call it at once: the
// library is thread-safe and nothing here changes after loading.
Status readGpus(Library& library, std::vector<Gpu>& out);

} // namespace hostpulse::os::nvidia
