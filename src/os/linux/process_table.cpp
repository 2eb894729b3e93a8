#include "os/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"

namespace hostpulse::os {

std::uint64_t processTimeUnitsPerSecond() {
    static const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100; // USER_HZ is 100 wherever sysconf could fail
}

Status readProcessTable(std::vector<ProcessEntry>& out) {
    static const long pageSize = sysconf(_SC_PAGESIZE);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        out.clear();
        return Status::fail(std::string("open /proc: ") + std::generic_category().message(errno));
    }
    const int procFd = dirfd(proc);
    const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;
    // One stat line is about 300 bytes; 52 fields of 20 digits and a 64-byte name still fit.
    char text[2048];
    char path[32];
    std::size_t n = 0;
    // Kernel threads stay in: they use no memory, and one that burns the
    // processor is what a look at the busiest processes is for.
    while (const dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        const std::size_t length = std::strlen(name);
        if (name[0] < '1' || name[0] > '9' || length > 10) continue; // only processes have (numeric) names
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the next line appends "/stat" and the terminator.
        std::memcpy(path, name, length);
        std::memcpy(path + length, "/stat", sizeof "/stat");
        // Only stat: its rss is statm's resident, and one file is half the system calls.
        // A process that ended meanwhile fails to open or reads empty (ESRCH).
        const long bytes = posix::readSmallFileAt(procFd, path, text, sizeof text);
        if (bytes <= 0) continue;
        if (n == out.size()) out.emplace_back();
        ProcessEntry& process = out[n];
        if (!procfs::parseProcessStat(std::string_view(text, static_cast<std::size_t>(bytes)), page, process)) continue;
        if (process.name.size() == procfs::kLongestProcessName) {
            std::memcpy(path + length, "/cmdline", sizeof "/cmdline");
            const long cmdline = posix::readSmallFileAt(procFd, path, text, sizeof text);
            if (cmdline > 0)
                procfs::widenCutProcessName(std::string_view(text, static_cast<std::size_t>(cmdline)), process.name);
        }
        ++n;
    }
    closedir(proc);
    out.resize(n);
    return Status::ok();
}

} // namespace hostpulse::os
