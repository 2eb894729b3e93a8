/*
 * Reads the machine's idle, kernel and user times as 64-bit counts of 100 ns units.
 */
#include "os/system_times.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {
// 100-nanosecond units in two 32-bit halves.
std::uint64_t units(const FILETIME& t) {
    // Widened before the shift, as a 32-bit value can't be shifted by 32: halves 1 and 5 give
    // 4294967301.
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
} // namespace

std::uint64_t systemTimeUnitsPerSecond() { return 10000000; }

Result<SystemTimeUnits> readSystemTimeUnits() {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) {
        return Result<SystemTimeUnits>::fail("GetSystemTimes: " + windows::systemMessage(GetLastError()));
    }
    return Result<SystemTimeUnits>::of(SystemTimeUnits{units(idle), units(kernel), units(user)});
}

} // namespace hostpulse::os
