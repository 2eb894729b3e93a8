#include "os/disk_counters.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"
#include "os/linux/readings_sysfs.hpp"

namespace hostpulse::os {
namespace procfs {

void keepPhysicalDisks(const std::string& sysBlock, std::vector<DiskCounters>& disks, NameFacts* memo) {
    std::string path;
    char target[512];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (!mayBePhysicalDisk(disks[i].name)) continue;
        const bool physical = knownFact(memo, disks[i].name, [&] {
            // sysfs writes the '/' of names like "cciss/c0d0" as '!'.
            path.assign(sysBlock).append("/").append(disks[i].name);
            std::replace(path.begin() + static_cast<std::ptrdiff_t>(sysBlock.size()) + 1, path.end(), '/', '!');
            // /sys/block/<disk> links into the device tree; partitions are not listed.
            // Older kernels made it a folder of its own (readlink: EINVAL).
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            if (n < 0 && errno != EINVAL) return false;
            return n <= 0 || std::string_view(target, static_cast<std::size_t>(n)).find("/devices/virtual/") ==
                                 std::string_view::npos;
        });
        if (!physical) continue;
        if (kept != i) std::swap(disks[kept], disks[i]); // the strings move along, none allocated
        ++kept;
    }
    disks.resize(kept);
    forgetUnseen(memo);
}

} // namespace procfs

Status readDiskCounters(std::vector<DiskCounters>& out) {
    thread_local std::string text; // read every step: keep the buffer
    if (!posix::readKeptFile("/proc/diskstats", text)) {
        out.clear();
        return Status::fail(std::string("read /proc/diskstats: ") + std::generic_category().message(errno));
    }
    procfs::parseDiskStats(text, out);
    thread_local procfs::NameFacts physical;
    procfs::keepPhysicalDisks("/sys/block", out, &physical);
    return Status::ok();
}

} // namespace hostpulse::os
