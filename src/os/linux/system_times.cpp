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

Result<SystemTimes> readSystemTimes() {
    const auto stat = posix::readWholeFile("/proc/stat");
    if (!stat) return Result<SystemTimes>::fail(std::string("read /proc/stat: ") + std::generic_category().message(errno));
    // First line: "cpu  user nice system idle iowait irq softirq steal guest guest_nice",
    // in clock ticks; guest time is already counted in user and nice.
    if (stat->rfind("cpu ", 0) != 0) return Result<SystemTimes>::fail("read /proc/stat: no cpu line");
    unsigned long long field[8] = {}; // steal is absent before Linux 2.6.11
    const char* p = stat->data() + 4;
    const char* const end = stat->data() + std::min(stat->find('\n'), stat->size());
    int count = 0;
    for (; count < 8; ++count) {
        while (p < end && *p == ' ') ++p;
        const auto [next, error] = std::from_chars(p, end, field[count]);
        if (error != std::errc{}) break;
        p = next;
    }
    if (count < 7) return Result<SystemTimes>::fail("read /proc/stat: short cpu line");
    const auto [user, nice, system, idle, iowait, irq, softirq, steal] = field;

    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return Result<SystemTimes>::fail("sysconf(_SC_CLK_TCK) failed");
    const double tick = 1.0 / static_cast<double>(ticksPerSecond);
    const auto seconds = [tick](unsigned long long ticks) { return static_cast<double>(ticks) * tick; };
    SystemTimes t;
    t.idle = seconds(idle + iowait);
    t.kernel = seconds(idle + iowait + system + irq + softirq + steal);
    t.user = seconds(user + nice);
    return Result<SystemTimes>::of(t);
}

} // namespace hostpulse::os
