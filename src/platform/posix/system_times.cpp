#include "platform/system_times.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace hostpulse::platform {

Result<SystemTimes> readSystemTimes() {
    // First line: "cpu  user nice system idle iowait irq softirq steal guest guest_nice",
    // in clock ticks. guest time is already counted in user and nice.
    std::ifstream in("/proc/stat");
    std::string label;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
    if (!in || label != "cpu") return Result<SystemTimes>::fail("read /proc/stat: no cpu line");
    in >> steal; // absent before Linux 2.6.11
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return Result<SystemTimes>::fail("sysconf(_SC_CLK_TCK) failed");

    const double tick = 1.0 / static_cast<double>(ticksPerSecond);
    const auto seconds = [tick](unsigned long long ticks) { return static_cast<double>(ticks) * tick; };
    SystemTimes t;
    t.idle = seconds(idle + iowait);
    t.kernel = seconds(idle + iowait + system + irq + softirq + steal);
    t.user = seconds(user + nice);
    return Result<SystemTimes>::of(t);
}

} // namespace hostpulse::platform
