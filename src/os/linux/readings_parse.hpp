#pragma once
// Parsers of the kernel's text files behind the wider readings: text in,
// structs out, so fixtures can stand in for /proc and /sys. Internal to the
// platform layer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "os/core_times.hpp"
#include "os/disk_counters.hpp"
#include "os/net_counters.hpp"
#include "os/process_table.hpp"

namespace hostpulse::os::procfs {

// /proc/stat's "cpuN" lines in the order listed (the online processors);
// `out` is replaced. Fails, `out` empty, when there is no such line or one is
// malformed; so do the other parsers that fail.
Status parseCoreTimes(std::string_view procStat, std::vector<CoreTimes>& out);

// /proc/net/dev: each interface's name and byte counters; the state flags are
// left false. `out` is replaced, its strings reused.
Status parseNetDev(std::string_view text, std::vector<InterfaceCounters>& out);

// Whether an interface counts as up: operstate "up", or "unknown" (loopback,
// many tunnels and point-to-point links never report more) while it is
// administratively up.
bool interfaceIsUp(std::string_view operstate, bool administrativelyUp);

// /proc/diskstats: every block device listed (partitions, loop and the like
// included), sectors counted as 512 bytes; `out` is replaced. Lines too short
// to hold the I/O time (partitions on old kernels) are passed over.
void parseDiskStats(std::string_view text, std::vector<DiskCounters>& out);

// Whether a block device's name leaves it possibly a physical disk: not loop,
// RAM, zram, device-mapper, md RAID, network block, optical, floppy or an
// eMMC's boot and RPMB areas. md and dm devices are built on physical disks
// that are listed themselves, so counting them too would count I/O twice.
bool mayBePhysicalDisk(std::string_view name);

// One line of /proc/self/mountinfo, escapes decoded.
struct MountEntry {
    std::uint32_t major = 0; // the device the mount reads from
    std::uint32_t minor = 0;
    std::string root; // the directory of the file system mounted here ("/" but for bind mounts of a subtree)
    std::string mountPoint;
    std::string fileSystem; // "ext4", "fuse.sshfs"
    std::string source;     // "/dev/sda1", "server:/export"
};

// /proc/self/mountinfo; `out` is replaced, its strings reused. Fails on a
// malformed line.
Status parseMountInfo(std::string_view text, std::vector<MountEntry>& out);

// A mount table field with the kernel's octal escapes ("\040" for a blank)
// decoded, appended to `out`.
void appendDecodedMountField(std::string_view field, std::string& out);

// The file system types /proc/filesystems marks "nodev" (need no block
// device: proc, tmpfs, network and FUSE file systems...); `out` is replaced.
void parseNodevFileSystems(std::string_view text, std::vector<std::string>& out);

// The mounts to report as volumes, as indices into `mounts` in table order:
// the root file system always; otherwise only file systems on a device
// (`nodev` lists the others; zfs is kept), no network file system and no
// read-only image (squashfs snaps, optical iso9660/udf, erofs); each device
// once, at its first mount of the whole file system (else its first bind
// mount); a later mount on the same mount point replaces the earlier one.
void chooseVolumeMounts(const std::vector<MountEntry>& mounts, const std::vector<std::string>& nodev,
                        std::vector<std::size_t>& chosen);

// /proc/uptime's first field ("12345.67") in milliseconds, in integers.
Result<std::uint64_t> parseUptimeMilliseconds(std::string_view text);

// One /proc/<pid>/stat line into `entry`: pid, name (the text in the outermost
// parentheses, which may itself hold blanks and parentheses), utime + stime
// and rss × `pageSize`. False when the line is malformed.
bool parseProcessStat(std::string_view stat, std::uint64_t pageSize, ProcessEntry& entry);

// The kernel keeps only 15 bytes of a process's name. The longest possible
// name is one that may have been cut: `name` becomes the base name of argv[0]
// from /proc/<pid>/cmdline when that starts with it.
constexpr std::size_t kLongestProcessName = 15;
void widenCutProcessName(std::string_view cmdline, std::string& name);

// A sysfs temperature in millidegrees Celsius ("45000\n") in degrees.
std::optional<double> parseMillidegrees(std::string_view text);

} // namespace hostpulse::os::procfs
