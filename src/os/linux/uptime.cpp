#include "os/uptime.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"

namespace hostpulse::os {

Result<std::uint64_t> readUptimeMilliseconds() {
    char text[128];
    const long n = posix::readSmallFileAt(AT_FDCWD, "/proc/uptime", text, sizeof text);
    if (n < 0)
        return Result<std::uint64_t>::fail(std::string("read /proc/uptime: ") + std::generic_category().message(errno));
    return procfs::parseUptimeMilliseconds(std::string_view(text, static_cast<std::size_t>(n)));
}

} // namespace hostpulse::os
