#include "os/system_times.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <string>

#include "os/linux/read_file.hpp"

namespace hostpulse::os {

std::uint64_t systemTimeUnitsPerSecond() {
    static const std::uint64_t ticks = [] {
        const long n = sysconf(_SC_CLK_TCK);
        return n > 0 ? static_cast<std::uint64_t>(n) : std::uint64_t{100};
    }();
    return ticks;
}

Result<SystemTimeUnits> readSystemTimeUnits() {
    thread_local std::string stat; // read every sample: keep the buffer and the file
    if (!posix::readKeptFile("/proc/stat", stat))
        return Result<SystemTimeUnits>::fail(std::string("read /proc/stat: ") + std::generic_category().message(errno));
    // First line: "cpu  user nice system idle iowait irq softirq steal guest guest_nice",
    // in clock ticks; guest time is already counted in user and nice.
    if (stat.rfind("cpu ", 0) != 0) return Result<SystemTimeUnits>::fail("read /proc/stat: no cpu line");
    unsigned long long field[8] = {}; // steal is absent before Linux 2.6.11
    const char* p = stat.data() + 4;
    const char* const end = stat.data() + std::min(stat.find('\n'), stat.size());
    int count = 0;
    for (; count < 8; ++count) {
        while (p < end && *p == ' ') ++p;
        const auto [next, error] = std::from_chars(p, end, field[count]);
        if (error != std::errc{}) break;
        p = next;
    }
    if (count < 7) return Result<SystemTimeUnits>::fail("read /proc/stat: short cpu line");
    const auto [user, nice, system, idle, iowait, irq, softirq, steal] = field;
    SystemTimeUnits t;
    t.idle = idle + iowait;
    t.kernel = idle + iowait + system + irq + softirq + steal;
    t.user = user + nice;
    return Result<SystemTimeUnits>::of(t);
}

} // namespace hostpulse::os
