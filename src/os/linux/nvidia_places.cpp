#include "os/nvidia_places.hpp"

namespace hostpulse::os::nvidia {

std::vector<std::string> defaultLibraryPlaces() {
    // The driver installs it where the loader's cache and configured folders
    // already find it; the versioned name is the one its ABI promise covers.
    return {"libnvidia-ml.so.1"};
}

} // namespace hostpulse::os::nvidia
