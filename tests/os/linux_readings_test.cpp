// The wider readings against this Linux machine, each checked against the
// kernel's own files read here independently. Linux only (the Windows build
// has its own checks under Wine).
#ifdef __linux__
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/core_times.hpp"
#include "os/disk_counters.hpp"
#include "os/net_counters.hpp"
#include "os/process_table.hpp"
#include "os/temperatures.hpp"
#include "os/uptime.hpp"
#include "os/volumes.hpp"
#include "support/standin.hpp"

// Passed to posix_spawn further down, so the spawned program runs with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace hostpulse::os;
using Clock = std::chrono::steady_clock;

// Copies the stream until its end instead of asking for the file's size, because files under /proc
// report a size of zero. A file that cannot be opened gives an empty string, and the trailing
// newline is kept, which is why callers compare with text such as "up\n".
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Burns processor time instead of sleeping, so the kernel has ticks to charge. The volatile
// counter keeps the loop body from being optimised away.
void spin(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    volatile unsigned n = 0;
    while (Clock::now() < until) n = n + 1;
}

TEST(LinuxReadings, OneCoreTimesEntryPerOnlineProcessorAndTheyOnlyGrow) {
    EXPECT_EQ(coreTimeUnitsPerSecond(), static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
    std::vector<CoreTimes> first;
    ASSERT_TRUE(readCoreTimes(first));
    // The aggregate "cpu" line and the cpuN lines, read here.
    std::istringstream stat(fileText("/proc/stat"));
    std::string line;
    std::size_t lines = 0;
    // The first eight columns in kernel order: user, nice, system, idle, iowait, irq, softirq,
    // steal. The guest columns after them are left out because the kernel already counts guest
    // time in user and nice.
    unsigned long long total[8] = {};
    while (std::getline(stat, line)) {
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        // The exact label must be tested first: "cpu" is also a prefix of itself, so the next
        // branch would otherwise count the aggregate line as one more core.
        if (label == "cpu") {
            for (auto& f : total) fields >> f;
        } else if (label.rfind("cpu", 0) == 0) {
            ++lines;
        }
    }
    EXPECT_EQ(first.size(), lines);
    EXPECT_EQ(first.size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    // The cores add up to the machine's line (both read within a moment; a few ticks apart at most).
    CoreTimes sum;
    for (const auto& c : first) {
        sum.user += c.user;
        sum.system += c.system;
        sum.idle += c.idle;
    }
    // Subtracts the smaller from the larger because the values are unsigned: 5 - 7 would wrap to a
    // huge number. At 100 ticks per second the tolerance of 100 is one second of processor time.
    const auto near = [](unsigned long long a, unsigned long long b) { return (a > b ? a - b : b - a) <= 100; };
    // These three checks fix how the eight columns fold into three: nice counts as user; irq,
    // softirq and steal count as system; iowait counts as idle.
    EXPECT_TRUE(near(sum.user, total[0] + total[1])) << sum.user << " vs " << total[0] + total[1];
    EXPECT_TRUE(near(sum.system, total[2] + total[5] + total[6] + total[7])) << sum.system;
    EXPECT_TRUE(near(sum.idle, total[3] + total[4])) << sum.idle;

    spin(std::chrono::milliseconds(200));
    std::vector<CoreTimes> second;
    ASSERT_TRUE(readCoreTimes(second));
    ASSERT_EQ(second.size(), first.size());
    // Busy time is summed over the cores because the scheduler decides where the spinning thread
    // runs; a given core may have gained nothing, but the sum must grow.
    std::uint64_t busyBefore = 0, busyAfter = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_GE(second[i].user, first[i].user);
        EXPECT_GE(second[i].system, first[i].system);
        EXPECT_GE(second[i].idle, first[i].idle);
        busyBefore += first[i].user + first[i].system;
        busyAfter += second[i].user + second[i].system;
    }
    EXPECT_GT(busyAfter, busyBefore); // 200 ms of spinning is 20 ticks
}

// Sends `bytes` through a TCP connection on 127.0.0.1 and reads them back; every wait bounded.
void transferOverLoopback(std::size_t bytes) {
    // Every ASSERT in this function stands either before the reader thread starts or after it is
    // joined. A failing ASSERT returns at once, and destroying a std::thread that is still
    // joinable would end the whole test program.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at zero, so the kernel picks a free one. The getsockname call below writes
    // the chosen port back into address, which the client then connects to.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const timeval limit{10, 0};
    std::size_t received = 0;
    // The reader adds to received without a lock; that holds because the main thread looks at it
    // only after join.
    std::thread reader([&] {
        pollfd p{listener, POLLIN, 0};
        // If the client never connects, the wait ends after ten seconds and the thread returns, so
        // the join below cannot hang.
        if (poll(&p, 1, 10000) != 1) return;
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = recv(peer, buffer.data(), buffer.size(), 0);
            // Zero means the client has closed its end; a negative value is an error or the
            // ten-second receive timeout. Both end the loop.
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
        close(peer);
    });
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::vector<char> data(bytes, 'x');
    std::size_t sent = 0;
    // send may accept fewer bytes than offered, so the loop continues from sent until all are
    // handed over or a call fails.
    while (connected && sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would kill the test process.
        const ssize_t n = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // Must come before the join: closing the client is what gives the reader its end of stream.
    // Otherwise it would sit in recv until its timeout.
    close(client);
    reader.join();
    close(listener);
    ASSERT_TRUE(connected);
    ASSERT_EQ(sent, bytes);
    ASSERT_EQ(received, bytes);
}

// The result points into the list, so it is valid only while that vector lives unchanged; null
// means no interface has that name.
const InterfaceCounters* findInterface(const std::vector<InterfaceCounters>& list, const std::string& name) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i.name == name; });
    return it == list.end() ? nullptr : &*it;
}

TEST(LinuxReadings, LoopbackCountsA4MiBTransferBothWaysAndCountersOnlyGrow) {
    std::vector<InterfaceCounters> before;
    ASSERT_TRUE(readInterfaceCounters(before));
    const InterfaceCounters* lo = findInterface(before, "lo");
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(lo->loopback);
    EXPECT_TRUE(lo->up);
    for (const auto& i : before) {
        // Hardware behind an interface shows as its device link; anything else is virtual.
        const std::string folder = "/sys/class/net/" + i.name + "/";
        EXPECT_EQ(i.virtualOrFilter, !fs::is_symlink(folder + "device")) << i.name;
        // sysfs ends the value with a newline, so the expected text needs one too.
        EXPECT_EQ(i.loopback, fileText(folder + "type") == "772\n") << i.name;
        // Up: operstate "up", or "unknown" while administratively up (IFF_UP in flags).
        const std::string operstate = fileText(folder + "operstate");
        // The flags file holds a hexadecimal number such as 0x9; base 16 accepts the 0x prefix,
        // and the lowest bit is IFF_UP. For 0x9 the test gives 9 & 1 = 1, administratively up.
        const bool administrativelyUp = (std::stoul(fileText(folder + "flags"), nullptr, 16) & 1) != 0;
        EXPECT_EQ(i.up, operstate == "up\n" || (operstate == "unknown\n" && administrativelyUp))
            << i.name << " " << operstate;
    }

    constexpr std::size_t kBytes = std::size_t{4} << 20;
    transferOverLoopback(kBytes);
    std::vector<InterfaceCounters> after;
    ASSERT_TRUE(readInterfaceCounters(after));
    for (const auto& b : before) {
        const InterfaceCounters* a = findInterface(after, b.name);
        if (a == nullptr) continue; // an interface may go away
        EXPECT_GE(a->receiveBytes, b.receiveBytes) << b.name;
        EXPECT_GE(a->transmitBytes, b.transmitBytes) << b.name;
    }
    const InterfaceCounters* loAfter = findInterface(after, "lo");
    ASSERT_NE(loAfter, nullptr);
    // A packet sent over lo is counted both as transmitted and as received there, so each counter
    // must grow by at least the 4194304 bytes of payload. Headers, acknowledgements and other
    // programs' traffic come on top, hence no exact comparison.
    EXPECT_GE(loAfter->receiveBytes - findInterface(before, "lo")->receiveBytes, kBytes);
    EXPECT_GE(loAfter->transmitBytes - findInterface(before, "lo")->transmitBytes, kBytes);
}

TEST(LinuxReadings, DisksAreWholeAndCountAFlushedWriteOnTheWorkingDirectorysDisk) {
    std::vector<DiskCounters> before;
    ASSERT_TRUE(readDiskCounters(before));
    for (const auto& d : before) {
        std::string sysName = d.name;
        // A file name cannot hold a slash, so sysfs writes "!" where a device name has one:
        // cciss/c0d0 is found as cciss!c0d0.
        std::replace(sysName.begin(), sysName.end(), '/', '!');
        EXPECT_TRUE(fs::exists("/sys/block/" + sysName)) << d.name;
        // The kernel gives a "partition" file only to partitions, so its absence shows that the
        // entry is a whole disk.
        EXPECT_FALSE(fs::exists("/sys/block/" + sysName + "/partition")) << d.name;
        // The entries of /sys/block are links into the device tree, and devices without hardware,
        // such as loop devices, resolve to a path under /devices/virtual/.
        EXPECT_EQ(fs::read_symlink("/sys/block/" + sysName).string().find("/devices/virtual/"), std::string::npos)
            << d.name;
        // The busy time is optional in the type but required here on Linux; the end of this test
        // dereferences it.
        EXPECT_TRUE(d.busyMilliseconds.has_value()) << d.name;
    }

    // The disk under the working directory: its device, or the disk of that partition.
    struct stat here {};
    ASSERT_EQ(stat(".", &here), 0);
    // sysfs indexes block devices by number, so a directory on device 8:1 leads to
    // /sys/dev/block/8:1, a link to that device's folder.
    const std::string device = "/sys/dev/block/" + std::to_string(major(here.st_dev)) + ":" +
                               std::to_string(minor(here.st_dev));
    std::error_code error;
    // The error_code form does not throw when the link is missing. That is an expected case: tmpfs
    // or overlay directories have a device number with no block device behind it.
    fs::path node = fs::canonical(device, error);
    if (error) GTEST_SKIP() << "the working directory is on no block device (" << device << ")";
    // A partition's folder lies inside its disk's folder, so .../sda/sda1 becomes .../sda and the
    // name looked up is "sda".
    if (fs::exists(node / "partition")) node = node.parent_path();
    const std::string disk = node.filename().string();
    const auto find = [&](const std::vector<DiskCounters>& list) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.name == disk; });
        return it == list.end() ? nullptr : &*it;
    };
    if (node.string().find("/devices/virtual/") != std::string::npos || find(before) == nullptr) {
        GTEST_SKIP() << "the working directory is on " << disk << ", no physical disk";
    }

    constexpr std::size_t kBytes = std::size_t{8} << 20;
    // In the working directory: the temporary folder may be on another disk.
    const std::string file = "linux_readings_disk_test.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 + 13); // not all zeros
    bool written = true;
    // Eight blocks of 1 MiB make up kBytes. After a failed or short write the && skips the
    // remaining writes, and written stays false until it is asserted.
    for (std::size_t done = 0; done < kBytes; done += block.size()) {
        written = written && write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    // Without fsync the data could still be in the page cache when the counters are read again,
    // and the disk's write count need not have moved.
    written = written && fsync(fd) == 0;
    // The file is closed and removed before the result is asserted, so a failed write leaves
    // nothing behind in the working directory.
    close(fd);
    unlink(file.c_str());
    ASSERT_TRUE(written);

    std::vector<DiskCounters> after;
    ASSERT_TRUE(readDiskCounters(after));
    ASSERT_NE(find(after), nullptr);
    // A lower bound, since file system metadata and other programs may write to the same disk
    // meanwhile.
    EXPECT_GE(find(after)->writeBytes - find(before)->writeBytes, kBytes);
    EXPECT_GE(find(after)->readBytes, find(before)->readBytes);
    EXPECT_GE(*find(after)->busyMilliseconds, *find(before)->busyMilliseconds);
}

TEST(LinuxReadings, TheWorkingDirectorysVolumeIsListedWithStatvfsSize) {
    std::vector<VolumeSpace> volumes;
    ASSERT_TRUE(readVolumes(volumes));
    ASSERT_FALSE(volumes.empty());
    // The volume of the working directory: the longest mount point above it.
    const std::string here = fs::canonical(".").string();
    const VolumeSpace* found = nullptr;
    std::set<std::string> names;
    for (const auto& v : volumes) {
        // insert reports false in second when the name is already in the set, which exposes a
        // volume listed twice.
        EXPECT_TRUE(names.insert(v.name).second) << v.name << " twice";
        EXPECT_GT(v.sizeBytes, 0u) << v.name;
        EXPECT_LE(v.freeBytes, v.sizeBytes) << v.name;
        EXPECT_LE(v.availableBytes, v.freeBytes) << v.name;
        for (const char* pseudo : {"proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue"}) {
            // The root is exempt because it may itself be on one of these file systems, for
            // instance a tmpfs root.
            if (v.name != "/") {
                EXPECT_NE(v.fileSystem, pseudo) << v.name;
            }
        }
        // The added slash makes the match end at a path component: /data is above /data/x but not
        // above /database. The root is tested apart, since "/" plus a slash gives "//", which no
        // canonical path starts with.
        const bool above = v.name == "/" || here == v.name || here.rfind(v.name + "/", 0) == 0;
        // With / and /home both above /home/me, the longer /home wins, being the mount that
        // actually holds the directory.
        if (above && (found == nullptr || v.name.size() > found->name.size())) found = &v;
    }
    ASSERT_NE(found, nullptr) << here;
    // This variable hides the namespace alias fs for the rest of the test, so no std::filesystem
    // call can be written through fs below it.
    struct statvfs fs {};
    ASSERT_EQ(statvfs(".", &fs), 0);
    // f_blocks is counted in units of f_frsize, not f_bsize. The cast comes before the
    // multiplication so that the product is computed in 64 bits.
    EXPECT_EQ(found->sizeBytes, static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize) << found->name;
    // "/" is always there.
    EXPECT_TRUE(names.count("/"));
}

// The mount table is read again only once the kernel says it changed: a volume
// mounted after a read shows at the next one, and is gone after its unmount.
TEST(LinuxReadings, AVolumeMountedOrUnmountedBetweenReadsIsSeenAtTheNextRead) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("hostpulse-volume-" + std::to_string(getpid()));
    const fs::path image = dir / "image", mountPoint = dir / "mnt";
    fs::create_directories(mountPoint);
    auto listed = [&mountPoint] {
        std::vector<VolumeSpace> volumes;
        EXPECT_TRUE(readVolumes(volumes));
        return std::any_of(volumes.begin(), volumes.end(),
                           [&](const VolumeSpace& v) { return v.name == mountPoint.string(); });
    };
    EXPECT_FALSE(listed()); // the table is read and kept
    // The steps are joined by &&, so a failure in any of them stops the rest and gives a non-zero
    // status, which the test takes as a reason to skip. The paths are quoted because they pass
    // through a shell.
    const std::string mount = "truncate -s 4M '" + image.string() + "' && mkfs.ext4 -q '" + image.string() +
                              "' && mount -o loop '" + image.string() + "' '" + mountPoint.string() + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "no ext4 image could be mounted here (no right to mount, or no loop device)";
    }
    EXPECT_TRUE(listed());
    EXPECT_TRUE(listed()); // and kept while nothing changes
    // The unmount has to precede remove_all, since a directory that is still a mount point cannot
    // be removed.
    const std::string unmount = "umount '" + mountPoint.string() + "'";
    EXPECT_EQ(std::system(unmount.c_str()), 0);
    EXPECT_FALSE(listed());
    fs::remove_all(dir);
}

TEST(LinuxReadings, UptimeMatchesProcUptime) {
    const auto uptime = readUptimeMilliseconds();
    ASSERT_TRUE(uptime) << uptime.message();
    // /proc/uptime holds two numbers; strtod stops at the space after the first, the seconds since
    // boot.
    const double seconds = std::strtod(fileText("/proc/uptime").c_str(), nullptr);
    EXPECT_NEAR(static_cast<double>(uptime.value()) / 1000.0, seconds, 2.0);
    EXPECT_GT(uptime.value(), 0u);
}

// The result points into the table, so it must be looked up again after each refill of that
// vector; null means the pid is not listed.
const ProcessEntry* findProcess(const std::vector<ProcessEntry>& table, pid_t pid) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const auto& p) { return p.pid == static_cast<std::uint32_t>(pid); });
    return it == table.end() ? nullptr : &*it;
}

// Ends and reaps a child when the test leaves, however it leaves.
struct Reaped {
    pid_t pid;
    ~Reaped() {
        // Zero marks a child already reaped by hand. The check also matters for kill itself: pid 0
        // would signal the test's own process group, and -1 every process it may signal.
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(LinuxReadings, ABusyChildHolding200MBShowsInTheProcessTable) {
    EXPECT_EQ(processTimeUnitsPerSecond(), static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
    constexpr std::size_t kHeld = std::size_t{200} << 20;
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here: the test process has threads.
        void* memory = mmap(nullptr, kHeld, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) _exit(1);
        // Writing to the mapping is what makes it resident; untouched anonymous pages take up no
        // memory and would not show in residentBytes.
        memset(memory, 1, kHeld);
        const char byte = 1;
        // The byte is sent after the memory has been filled, so the parent's first table read
        // cannot come too early.
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        do { // burn the processor for up to 20 s; the test kills it well before
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - start.tv_sec < 20);
        _exit(0);
    }
    // Set up directly after the fork, so a failing ASSERT below still kills and reaps the child.
    Reaped reaped{child};
    // With the parent's copy of the write end closed, a child that exits early leaves the pipe
    // without a writer. poll then wakes, read returns 0, and started becomes false without the
    // full 20-second wait.
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    const bool started = poll(&p, 1, 20000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(started);

    std::vector<ProcessEntry> table;
    ASSERT_TRUE(readProcessTable(table));
    const ProcessEntry* entry = findProcess(table, child);
    ASSERT_NE(entry, nullptr);
    // The child was forked but ran no exec, so it still carries this program's name. The file ends
    // in a newline, which pop_back drops.
    std::string comm = fileText("/proc/self/comm");
    comm.pop_back();
    EXPECT_EQ(entry->name, comm);
    // 150 MiB of the 200 held: a quarter is left as margin for pages the kernel may have swapped
    // out.
    EXPECT_GE(entry->residentBytes, std::uint64_t{150} << 20);
    // Copied out now, because the second read refills the vector and entry may no longer point at
    // this child.
    const std::uint64_t cpuBefore = entry->cpuTime;
    ASSERT_NE(findProcess(table, getpid()), nullptr);
    // Every process /proc lists, counted here (a few may start or end in between).
    std::size_t listed = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // The folders of processes are named by pid alone, so a name made up of digits is a
        // process; entries such as "self" or "stat" are not.
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) ++listed;
    }
    EXPECT_NEAR(static_cast<double>(table.size()), static_cast<double>(listed), 10.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(readProcessTable(table)); // the same vector again: its storage reused
    entry = findProcess(table, child);
    ASSERT_NE(entry, nullptr);
    // Half a second of burning is about 50 units at 100 per second, so even a child that gets a
    // small share of a core should show growth.
    EXPECT_GT(entry->cpuTime, cpuBefore);
    EXPECT_GE(entry->residentBytes, std::uint64_t{150} << 20);

    kill(child, SIGKILL);
    // Killing alone is not enough: until it is reaped, a dead child stays in /proc as a zombie and
    // would still be found.
    waitpid(child, nullptr, 0);
    // Disarms the guard, since the pid is free again and could by now belong to an unrelated
    // process.
    reaped.pid = 0;
    ASSERT_TRUE(readProcessTable(table));
    EXPECT_EQ(findProcess(table, child), nullptr); // gone and reaped: no longer listed
}

TEST(LinuxReadings, AProgramWithALongNameIsShownWhole) {
    // The kernel keeps 15 bytes of a name; the table shows the program's whole name.
    hostpulse::test::TempDir dir;
    const fs::path program = dir.path() / "hostpulse-long-program-name";
    // The kernel names a process after the last part of the path it was started by, so the link
    // makes sleep run under the long name. Cut to 15 bytes, that would be "hostpulse-long-".
    fs::create_symlink("/bin/sleep", program);
    const std::string path = program.string();
    // The child sleeps for 20 seconds, longer than the 10 seconds of polling below, so it cannot
    // finish by itself while it is being looked for.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("20"), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number directly instead of setting errno, so zero is the
    // success value.
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    Reaped reaped{pid};
    std::vector<ProcessEntry> table;
    std::string shown;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) { // until the child has run exec
        ASSERT_TRUE(readProcessTable(table));
        const ProcessEntry* entry = findProcess(table, pid);
        if (entry != nullptr) shown = entry->name;
        if (shown == "hostpulse-long-program-name") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(shown, "hostpulse-long-program-name");
}

// A child that names itself and waits to be killed; its pid once it has its
// name, or -1.
pid_t startNamedChild(const char* name) {
    int named[2];
    if (pipe(named) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, name);
        (void)!write(named[1], "n", 1);
        // pause returns after a handled signal, so it is repeated; the child must never fall out
        // into the test code.
        for (;;) pause();
    }
    close(named[1]);
    char byte = 0;
    pollfd p{named[0], POLLIN, 0};
    const bool ready = child > 0 && poll(&p, 1, 10000) == 1 && read(named[0], &byte, 1) == 1;
    close(named[0]);
    // A child that did not report in time is ended here, so -1 leaves no process behind. When fork
    // itself failed, child is already -1 and the last return passes that on.
    if (child > 0 && !ready) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// The process's name at one read of the table ("" when it is not listed).
std::string nameInTable(std::vector<ProcessEntry>& table, pid_t pid) {
    EXPECT_TRUE(readProcessTable(table));
    const ProcessEntry* entry = findProcess(table, pid);
    return entry != nullptr ? entry->name : "";
}

TEST(LinuxReadings, APidTakenByANewProcessShowsTheNewProcess) {
    // The table keeps each process's stat file open between reads; once the
    // process is gone, its pid given to another must read as that other one.
    std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
    if (!lastPid) GTEST_SKIP() << "cannot choose the next pid here (needs root)";
    std::vector<ProcessEntry> table;
    const pid_t first = startNamedChild("hp-first");
    ASSERT_GT(first, 0);
    Reaped firstReaped{first};
    // This read does more than check the name: it lets the table meet the first process, so that
    // something is kept from it when its pid changes hands.
    ASSERT_EQ(nameInTable(table, first), "hp-first");
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    firstReaped.pid = 0;

    // Other processes may take the pid first: try a few times.
    pid_t second = -1;
    for (int attempt = 0; attempt < 20 && second != first; ++attempt) {
        if (second > 0) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        // The kernel starts its search for a free pid just after this number: with first at 4321,
        // writing 4320 makes 4321 the next candidate. The flush is needed because a buffered
        // number would not reach the kernel before the fork.
        lastPid << first - 1 << std::flush;
        second = startNamedChild("hp-second");
        ASSERT_GT(second, 0);
    }
    // The guard comes before the skip, so the last child is reaped on that way out too.
    Reaped secondReaped{second};
    if (second != first) GTEST_SKIP() << "the pid was taken by another process each time";
    EXPECT_EQ(nameInTable(table, second), "hp-second");
}

// The processes' stat files this process holds open.
std::size_t openStatFiles() {
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(e.path(), error).string();
        // "/proc/<pid>/stat", not the system's "/proc/stat"
        if (target.starts_with("/proc/") && target.ends_with("/stat") && target.size() > 11 &&
            std::isdigit(static_cast<unsigned char>(target[6])) != 0)
            ++count;
    }
    return count;
}

TEST(LinuxReadings, TheTableKeepsAtMostAnEighthOfTheDescriptorLimitOpenAndStillReadsEveryProcess) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The soft limit can be raised only up to the hard one without privileges, so a lower hard
    // limit makes the first half of the test impossible.
    if (saved.rlim_max < 2048) GTEST_SKIP() << "the descriptor limit cannot be raised to 2048 here";
    rlimit full = saved;
    full.rlim_cur = 2048; // an eighth is 256, the most kept
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &full), 0);
    std::vector<ProcessEntry> table;
    ASSERT_TRUE(readProcessTable(table));
    ASSERT_TRUE(readProcessTable(table));
    const std::size_t keptAtFullLimit = openStatFiles();
    // With 400 processes between 251 and 256 files must be open, with 100 at least 95; the slack
    // of five is for processes that end around the reads.
    EXPECT_GE(keptAtFullLimit, std::min<std::size_t>(table.size(), 256) - 5);
    EXPECT_LE(keptAtFullLimit, 256U);

    rlimit low = saved;
    low.rlim_cur = 80;
    // Lowering the limit closes nothing that is already open, it only makes new opens fail. The
    // table has to let go of its surplus itself: an eighth of 80 is 10, the bound checked below.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(readProcessTable(table));
    const std::size_t keptAtLowLimit = openStatFiles();
    std::size_t listed = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) ++listed;
    }
    // The old limit is restored before the remaining checks, so the ASSERT among them cannot leave
    // later tests with 80 descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LE(keptAtLowLimit, 10U);
    // Every process is still read, kept open or not.
    ASSERT_GE(listed, 20U) << "too few processes here to show the limit";
    EXPECT_NEAR(static_cast<double>(table.size()), static_cast<double>(listed), 10.0);
    EXPECT_NE(findProcess(table, getpid()), nullptr);
}

TEST(LinuxReadings, TemperaturesAreEverySensorThatReads) {
    std::vector<TemperatureSensor> sensors;
    ASSERT_TRUE(readTemperatures(sensors));
    // At most one per thermal zone and hwmon temperature input (some may not read).
    std::size_t inputs = 0;
    std::error_code error;
    for (const char* folder : {"/sys/class/thermal", "/sys/class/hwmon"}) {
        // Links are followed because the entries of these class folders are themselves links into
        // the device tree. A missing folder sets error, and the loop body then does not run.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, error), end;
             !error && it != end; it.increment(error)) {
            // sysfs links can lead back to folders already passed, so the walk needs a floor:
            // entries at depth 3 are still looked at but not entered. That reaches
            // thermal_zone0/temp, hwmon0/temp1_input and hwmon0/device/temp1_input.
            if (it.depth() > 2) it.disable_recursion_pending();
            const std::string name = it->path().filename().string();
            // The length check guards the substr: for "temp" itself, 4 - 6 would wrap to a huge
            // position and substr would throw.
            if ((name == "temp" && it->path().parent_path().filename().string().rfind("thermal_zone", 0) == 0) ||
                (name.rfind("temp", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == "_input")) {
                ++inputs;
            }
        }
    }
    // An upper bound, not an equality: an input may fail to read, and one reached through several
    // links is counted more than once.
    EXPECT_LE(sensors.size(), inputs);
    for (const auto& s : sensors) {
        EXPECT_FALSE(s.name.empty());
        // Just under absolute zero, -273.15, so this rejects impossible values and not merely cold
        // ones.
        EXPECT_GT(s.celsius, -274.0) << s.name;
        EXPECT_LT(s.celsius, 300.0) << s.name;
    }
}

} // namespace
#endif
