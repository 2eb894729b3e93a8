/*
 * Gives the time since boot in milliseconds: each call reads /proc/uptime into a buffer the
 * calling thread keeps, then hands the text to the procfs parser.
 */
#include "os/uptime.hpp"

#include <cerrno>
#include <system_error>
#include <string>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"

namespace hostpulse::os {

Result<std::uint64_t> readUptimeMilliseconds() {
    thread_local std::string text; // read every step: keep the buffer
    if (!posix::readKeptFile("/proc/uptime", text))
        return Result<std::uint64_t>::fail(std::string("read /proc/uptime: ") + std::generic_category().message(errno));
    return procfs::parseUptimeMilliseconds(text);
}

} // namespace hostpulse::os
