/*
 * Reads the kernel's per-core time counters from /proc/stat and tells how many of their units make
 * a second; parseCoreTimes turns the text into entries.
 */
#include "os/core_times.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"

namespace hostpulse::os {

std::uint64_t coreTimeUnitsPerSecond() {
    static const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100; // USER_HZ is 100 wherever sysconf could fail
}

Status readCoreTimes(std::vector<CoreTimes>& out) {
    thread_local std::string text; // read every step: keep the buffer
    if (!posix::readKeptFile("/proc/stat", text)) {
        // Emptied so that a caller reusing `out` can't take the previous step's readings for new
        // ones.
        out.clear();
        return Status::fail(std::string("read /proc/stat: ") + std::generic_category().message(errno));
    }
    return procfs::parseCoreTimes(text, out);
}

} // namespace hostpulse::os
