#include "os/processors.hpp"

#include <unistd.h>

namespace hostpulse::os {

unsigned logicalProcessorCount() {
    // The processors online are the ones /proc/stat's first line sums over.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

} // namespace hostpulse::os
