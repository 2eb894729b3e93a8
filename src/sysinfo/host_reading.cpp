/*
 * Asks for three names in turn and stops at the first failure, so no partly filled reading is
 * returned.
 */
#include "sysinfo/host_reading.hpp"

#include "os/host.hpp"

namespace hostpulse::sysinfo {

Result<HostReading> readHost() {
    auto hostname = os::readHostName();
    HOSTPULSE_TRY(hostname);
    auto version = os::readPlatformVersion();
    HOSTPULSE_TRY(version);
    auto name = os::readPlatformName();
    HOSTPULSE_TRY(name);
    // Filled by position: the platform name precedes the version, although it is read after it.
    return Result<HostReading>::of(HostReading{std::string(os::osName()), std::move(hostname.value()),
                                               std::move(name.value()), std::move(version.value())});
}

} // namespace hostpulse::sysinfo
