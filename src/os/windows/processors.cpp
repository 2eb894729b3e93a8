#include "os/processors.hpp"

#include <windows.h>

namespace hostpulse::os {

unsigned logicalProcessorCount() {
    // Every processor group: GetSystemTimes sums over all of them.
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        n = info.dwNumberOfProcessors;
    }
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

} // namespace hostpulse::os
