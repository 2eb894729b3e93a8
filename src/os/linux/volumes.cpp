#include "os/volumes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"
#include "os/linux/readings_sysfs.hpp"

namespace hostpulse::os {
namespace procfs {

bool isRemovableDevice(const std::string& sysDevBlock, std::uint32_t major, std::uint32_t minor) {
    if (major == 0) return false; // no block device: the file system's own numbering
    std::string path = sysDevBlock + "/" + std::to_string(major) + ":" + std::to_string(minor) + "/";
    const std::size_t folder = path.size();
    char flag[8];
    // A partition has no "removable" of its own; its disk is the folder above.
    for (const char* name : {"removable", "../removable"}) {
        path.resize(folder);
        path.append(name);
        const long n = posix::readSmallFileAt(AT_FDCWD, path.c_str(), flag, sizeof flag);
        if (n > 0) return flag[0] == '1';
    }
    return false;
}

} // namespace procfs

namespace {

// The mounts worth a statvfs each step, read again only after the mount table
// changed: an open /proc/self/mountinfo is marked with POLLPRI (and POLLERR)
// once a mount or unmount happened since the last poll (proc(5)), so a quiet
// machine costs one poll a step instead of two files of text.
struct MountTable {
    int fd = -1;
    std::vector<procfs::MountEntry> mounts;
    std::vector<std::size_t> chosen; // the volumes: removable devices left out, "/" kept
    std::vector<std::string> nodev;  // /proc/filesystems' pseudo file systems
    std::string text;                // the last file read
    MountTable() = default;
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;
    ~MountTable() { forget(); }

    // No table: the next read opens the file afresh.
    void forget() {
        if (fd >= 0) close(fd);
        fd = -1;
        chosen.clear();
    }
};

bool changedSinceLastRead(const MountTable& t) {
    if (t.fd < 0) return true;
    pollfd p{t.fd, POLLPRI, 0};
    return poll(&p, 1, 0) != 0; // a change, or a failed poll: read again
}

// Reads the table from the start of the kept file (opened on first use).
Status readMountTable(MountTable& t) {
    const auto failed = [&t](const char* what) {
        const int error = errno;
        t.forget();
        return Status::fail(std::string("read ") + what + ": " + std::generic_category().message(error));
    };
    // A mount may bring a file system type of a module just loaded: the list is read with the table.
    if (!posix::readWholeFileInto("/proc/filesystems", t.text)) return failed("/proc/filesystems");
    procfs::parseNodevFileSystems(t.text, t.nodev);
    if (t.fd < 0) t.fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (t.fd < 0 || !posix::readWholeFileFrom(t.fd, t.text)) return failed("/proc/self/mountinfo");
    if (Status parsed = procfs::parseMountInfo(t.text, t.mounts); !parsed) {
        t.forget();
        return parsed;
    }
    procfs::chooseVolumeMounts(t.mounts, t.nodev, t.chosen);
    // USB sticks and card readers say so; optical discs were left out by their file system.
    std::erase_if(t.chosen, [&t](std::size_t i) {
        const procfs::MountEntry& m = t.mounts[i];
        return m.mountPoint != "/" && procfs::isRemovableDevice("/sys/dev/block", m.major, m.minor);
    });
    return Status::ok();
}

} // namespace

Status readVolumes(std::vector<VolumeSpace>& out) {
    thread_local MountTable table; // kept by the thread that reads every step
    if (changedSinceLastRead(table)) {
        if (Status read = readMountTable(table); !read) {
            out.clear();
            return read;
        }
    }
    std::size_t n = 0;
    for (const std::size_t i : table.chosen) {
        const procfs::MountEntry& m = table.mounts[i];
        struct statvfs fs {};
        if (statvfs(m.mountPoint.c_str(), &fs) != 0 || fs.f_blocks == 0) continue;
        if (n == out.size()) out.emplace_back();
        VolumeSpace& v = out[n++];
        v.name.assign(m.mountPoint);
        v.fileSystem.assign(m.fileSystem);
        const std::uint64_t unit = fs.f_frsize;
        v.sizeBytes = static_cast<std::uint64_t>(fs.f_blocks) * unit;
        v.freeBytes = static_cast<std::uint64_t>(fs.f_bfree) * unit;
        v.availableBytes = static_cast<std::uint64_t>(fs.f_bavail) * unit;
    }
    out.resize(n);
    return Status::ok();
}

} // namespace hostpulse::os
