/*
 * Converts the integer processor counts to seconds, passing on the message of a failed read; at
 * 10,000,000 units per second, a count of 25,000,000 gives 2.5.
 */
#include "os/system_times.hpp"

namespace hostpulse::os {

Result<SystemTimes> readSystemTimes() {
    const auto units = readSystemTimeUnits();
    if (!units) return Result<SystemTimes>::fail(units.message());
    const auto perSecond = static_cast<double>(systemTimeUnitsPerSecond());
    const auto seconds = [perSecond](std::uint64_t n) { return static_cast<double>(n) / perSecond; };
    const SystemTimeUnits& u = units.value();
    return Result<SystemTimes>::of(SystemTimes{seconds(u.idle), seconds(u.kernel), seconds(u.user)});
}

} // namespace hostpulse::os
