#include "sysinfo/host_reading.hpp"

#include "os/host.hpp"

namespace hostpulse::sysinfo {

Result<HostReading> readHost() {
    auto hostname = os::readHostName();
    if (!hostname) return Result<HostReading>::fail(hostname.message());
    auto version = os::readPlatformVersion();
    if (!version) return Result<HostReading>::fail(version.message());
    auto name = os::readPlatformName();
    if (!name) return Result<HostReading>::fail(name.message());
    return Result<HostReading>::of(HostReading{std::string(os::osName()), std::move(hostname.value),
                                               std::move(name.value), std::move(version.value)});
}

} // namespace hostpulse::sysinfo
