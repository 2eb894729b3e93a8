#pragma once
// Where the NVIDIA management library is looked for when no path is given.
// Internal to the platform layer.
#include <string>
#include <vector>

namespace hostpulse::os::nvidia {

// The platform's own places, most trusted first, each one a name that
// openSharedLibrary takes as it is: on Windows nvml.dll in the system
// directory, then in the driver's folder under Program Files, by full path;
// on Linux libnvidia-ml.so.1 for the dynamic loader's search.
std::vector<std::string> defaultLibraryPlaces();

} // namespace hostpulse::os::nvidia
