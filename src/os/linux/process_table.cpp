#include "os/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"

namespace hostpulse::os {

std::uint64_t processTimeUnitsPerSecond() {
    static const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100; // USER_HZ is 100 wherever sysconf could fail
}

namespace {

// The stat files of the processes the last read found, kept open and read
// again from their start: that spares the kernel the path's lookup and the
// file's set-up, two thirds of what a process costs to read. An open file
// stays with the process it was opened for: once that process is gone it
// reads nothing (ESRCH), even when its pid has gone to a new one, and is then
// opened afresh by its path. Each holds a page of the kernel's memory, so only
// the first processes up to a limit are kept; the rest are opened each time.
struct KeptStat {
    std::uint32_t pid = 0;
    int fd = -1;
};

struct KeptStats {
    std::vector<KeptStat> open; // sorted by pid
    std::vector<KeptStat> next; // the read under way's, in the order /proc lists them
    KeptStats() = default;
    KeptStats(const KeptStats&) = delete;
    KeptStats& operator=(const KeptStats&) = delete;
    ~KeptStats() {
        for (const KeptStat& k : open)
            if (k.fd >= 0) close(k.fd);
    }
};

constexpr std::size_t kMostKeptStats = 256;

// How many stat files may stay open: at most kMostKeptStats, and an eighth of
// the descriptors the process may have, so connections are never short of them.
std::size_t keptStatLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return static_cast<std::size_t>(std::min<rlim_t>(kMostKeptStats, limit.rlim_cur / 8));
}

// The kept file of `pid` from the last read, taken out of the table; -1 if none.
int takeKeptStat(std::vector<KeptStat>& open, std::uint32_t pid) {
    auto at = std::lower_bound(open.begin(), open.end(), pid,
                               [](const KeptStat& k, std::uint32_t p) { return k.pid < p; });
    if (at == open.end() || at->pid != pid) return -1;
    return std::exchange(at->fd, -1);
}

long readAgain(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = pread(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

} // namespace

Status readProcessTable(std::vector<ProcessEntry>& out) {
    static const long pageSize = sysconf(_SC_PAGESIZE);
    thread_local KeptStats kept;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        out.clear();
        return Status::fail(std::string("open /proc: ") + std::generic_category().message(errno));
    }
    const int procFd = dirfd(proc);
    const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;
    const std::size_t keepLimit = keptStatLimit();
    kept.next.clear();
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
        std::uint64_t pid = 0;
        for (const char* c = name; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + static_cast<std::uint64_t>(*c - '0');
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the next line appends "/stat" and the terminator.
        std::memcpy(path, name, length);
        std::memcpy(path + length, "/stat", sizeof "/stat");
        // Only stat: its rss is statm's resident, and one file is half the system calls.
        // A process that ended meanwhile fails to open or reads empty (ESRCH).
        long bytes = -1;
        int fd = pid <= UINT32_MAX ? takeKeptStat(kept.open, static_cast<std::uint32_t>(pid)) : -1;
        if (fd >= 0 && (bytes = readAgain(fd, text, sizeof text)) <= 0) {
            close(fd); // its process has ended: the pid may be a new one's
            fd = -1;
        }
        if (fd < 0) {
            fd = openat(procFd, path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && (bytes = readAgain(fd, text, sizeof text)) <= 0) {
                close(fd);
                fd = -1;
            }
        }
        if (fd < 0) continue;
        if (kept.next.size() < keepLimit) {
            kept.next.push_back({static_cast<std::uint32_t>(pid), fd});
        } else {
            close(fd);
        }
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
    // The processes this read did not find have ended: their files go.
    for (const KeptStat& k : kept.open)
        if (k.fd >= 0) close(k.fd);
    std::swap(kept.open, kept.next);
    const auto byPid = [](const KeptStat& a, const KeptStat& b) { return a.pid < b.pid; };
    if (!std::is_sorted(kept.open.begin(), kept.open.end(), byPid))
        std::sort(kept.open.begin(), kept.open.end(), byPid);
    return Status::ok();
}

} // namespace hostpulse::os
