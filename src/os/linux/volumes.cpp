#include "os/volumes.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>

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

Status readVolumes(std::vector<VolumeSpace>& out) {
    thread_local std::string text; // read every step: keep the buffers
    thread_local std::vector<procfs::MountEntry> mounts;
    thread_local std::vector<std::string> nodev;
    thread_local std::vector<std::size_t> chosen;
    const auto failed = [&out](const char* what) {
        out.clear();
        return Status::fail(std::string("read ") + what + ": " + std::generic_category().message(errno));
    };
    if (!posix::readWholeFileInto("/proc/filesystems", text)) return failed("/proc/filesystems");
    procfs::parseNodevFileSystems(text, nodev);
    if (!posix::readWholeFileInto("/proc/self/mountinfo", text)) return failed("/proc/self/mountinfo");
    if (Status parsed = procfs::parseMountInfo(text, mounts); !parsed) {
        out.clear();
        return parsed;
    }
    procfs::chooseVolumeMounts(mounts, nodev, chosen);

    std::size_t n = 0;
    for (const std::size_t i : chosen) {
        const procfs::MountEntry& m = mounts[i];
        // USB sticks and card readers say so; optical discs were left out by their file system.
        if (m.mountPoint != "/" && procfs::isRemovableDevice("/sys/dev/block", m.major, m.minor)) continue;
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
