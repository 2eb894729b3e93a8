/*
 * Reports this process's own CPU time, resident memory, start time and open descriptors, gathered
 * from /proc and sysconf. The stat line is cut into fields, the needed ones are parsed as numbers,
 * and ticks and pages are then converted to seconds and bytes. The first source that fails ends
 * the reading with its message, so a result is either complete or an error.
 */
#include "os/process_usage.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"

namespace hostpulse::os {
namespace {

// The whitespace-separated fields of /proc/self/stat after the command name,
// which is in parentheses and may hold blanks and parentheses itself; [0] is
// the state, field 3 of proc(5).
bool statFields(std::string_view stat, std::string_view (&fields)[22]) {
    // The last parenthesis ends the name: in "42 (a) b) S 1" the first field is then "S", not
    // "b)". The views filled in point into `stat`, which must outlive them.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return false;
    std::size_t at = close + 1;
    for (auto& f : fields) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        const std::size_t end = std::min(stat.find(' ', at), stat.size());
        // The text ran out before all the fields were filled.
        if (at >= end) return false;
        f = stat.substr(at, end - at);
        at = end;
    }
    return true;
}

// The whole text must be one unsigned number: "12x", "-1" and empty text fail. `out` may already
// be changed on failure, as "12x" leaves 12 in it.
bool toNumber(std::string_view text, unsigned long long& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && p == text.data() + text.size();
}

// Boot time in seconds since the epoch, from /proc/stat's "btime" line.
Result<unsigned long long> bootTime() {
    const auto stat = posix::readWholeFile("/proc/stat");
    if (!stat)
        return Result<unsigned long long>::fail(std::string("read /proc/stat: ") +
                                                std::generic_category().message(errno));
    // The leading newline ties the match to the start of a line; the 7 below is the length of this
    // search text.
    const std::size_t at = stat->find("\nbtime ");
    unsigned long long value = 0;
    if (at == std::string::npos) return Result<unsigned long long>::fail("read /proc/stat: no btime line");
    const char* p = stat->data() + at + 7;
    if (std::from_chars(p, stat->data() + stat->size(), value).ec != std::errc{}) {
        return Result<unsigned long long>::fail("read /proc/stat: bad btime line");
    }
    return Result<unsigned long long>::of(value);
}

// Open descriptors, not counting the one that lists them.
Result<std::uint64_t> openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return Result<std::uint64_t>::fail(std::string("open /proc/self/fd: ") +
                                           std::generic_category().message(errno));
    std::uint64_t n = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(dir);
    // With 0, 1 and 2 open, the listing also shows its own descriptor: 4 entries give 3. The test
    // keeps an empty listing from wrapping below zero.
    return Result<std::uint64_t>::of(n > 0 ? n - 1 : 0);
}

} // namespace

Result<ProcessUsage> readProcessUsage() {
    using R = Result<ProcessUsage>;
    const auto stat = posix::readWholeFile("/proc/self/stat");
    if (!stat) return R::fail(std::string("read /proc/self/stat: ") + std::generic_category().message(errno));
    // Just enough to reach rss: the index is the proc(5) number less 3, so field 24 is [21].
    std::string_view fields[22];
    unsigned long long utime = 0, stime = 0, starttime = 0, rssPages = 0;
    // utime, stime, starttime and rss are fields 14, 15, 22 and 24 of proc(5).
    if (!statFields(*stat, fields) || !toNumber(fields[11], utime) || !toNumber(fields[12], stime) ||
        !toNumber(fields[19], starttime) || !toNumber(fields[21], rssPages)) {
        return R::fail("read /proc/self/stat: unexpected form");
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (ticksPerSecond <= 0 || pageSize <= 0) return R::fail("sysconf failed");
    const double tick = 1.0 / static_cast<double>(ticksPerSecond);

    // The boot time does not change while the process runs: read it once.
    static const Result<unsigned long long> boot = bootTime();
    // The static keeps the first result, success or failure, for later calls.
    if (!boot) return R::fail(boot.message());
    auto fds = openDescriptors();
    if (!fds) return R::fail(fds.message());

    ProcessUsage u;
    u.cpuSeconds = static_cast<double>(utime + stime) * tick;
    u.residentBytes = rssPages * static_cast<unsigned long long>(pageSize);
    // The start is counted in ticks since boot: at 100 ticks per second, 250 ticks after a boot
    // time of 1000 give 1002.5.
    u.startTimeSeconds = static_cast<double>(boot.value()) + static_cast<double>(starttime) * tick;
    u.openHandles = fds.value();
    return R::of(u);
}

const char* openHandlesFamily() { return "process_open_fds"; }

} // namespace hostpulse::os
