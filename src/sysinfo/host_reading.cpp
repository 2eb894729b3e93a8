#include "sysinfo/host_reading.hpp"

#include "platform/host.hpp"

namespace hostpulse::sysinfo {

Result<HostReading> readHost() {
    auto hostname = platform::readHostName();
    if (!hostname) return Result<HostReading>::fail(hostname.message());
    auto version = platform::readPlatformVersion();
    if (!version) return Result<HostReading>::fail(version.message());
    auto name = platform::readPlatformName();
    if (!name) return Result<HostReading>::fail(name.message());
    return Result<HostReading>::of(HostReading{std::string(platform::osName()), std::move(hostname.value),
                                               std::move(name.value), std::move(version.value)});
}

} // namespace hostpulse::sysinfo
