#include "os/system_times.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {
// 100-nanosecond units in two 32-bit halves, to seconds.
double seconds(const FILETIME& t) {
    return static_cast<double>(t.dwHighDateTime) * 429.4967296 + static_cast<double>(t.dwLowDateTime) * 0.0000001;
}
} // namespace

Result<SystemTimes> readSystemTimes() {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) {
        return Result<SystemTimes>::fail("GetSystemTimes: " + windows::systemMessage(GetLastError()));
    }
    return Result<SystemTimes>::of(SystemTimes{seconds(idle), seconds(kernel), seconds(user)});
}

} // namespace hostpulse::os
