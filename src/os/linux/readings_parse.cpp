#include "os/linux/readings_parse.hpp"

#include <algorithm>
#include <charconv>

namespace hostpulse::os::procfs {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The next line of `text` from `at` (without its newline); `at` moves past it.
std::string_view nextLine(std::string_view text, std::size_t& at) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

// The next blank-separated unsigned number of `line` from `at`.
bool nextNumber(std::string_view line, std::size_t& at, std::uint64_t& value) {
    while (at < line.size() && isBlank(line[at])) ++at;
    const char* const begin = line.data() + at;
    const auto [end, error] = std::from_chars(begin, line.data() + line.size(), value);
    if (error != std::errc{}) return false;
    at += static_cast<std::size_t>(end - begin);
    return at == line.size() || isBlank(line[at]);
}

// The next blank-separated word of `line` from `at`.
std::string_view nextWord(std::string_view line, std::size_t& at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    const std::size_t begin = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    return line.substr(begin, at - begin);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// The entry `n` of `out`, reusing what is there (and its strings).
template <class T>
T& slot(std::vector<T>& out, std::size_t n) {
    if (n == out.size()) out.emplace_back();
    return out[n];
}

} // namespace

Status parseCoreTimes(std::string_view procStat, std::vector<CoreTimes>& out) {
    out.clear();
    for (std::size_t at = 0; at < procStat.size();) {
        const std::string_view line = nextLine(procStat, at);
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9') continue;
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice" in
        // clock ticks; guest time is already inside user and nice. Kernels before
        // 2.6.11 stop earlier, so only the first four are required.
        std::uint64_t field[8] = {};
        std::size_t pos = line.find_first_of(" \t");
        int count = 0;
        while (count < 8 && pos < line.size() && nextNumber(line, pos, field[count])) ++count;
        if (count < 4) {
            out.clear();
            return Status::fail("read /proc/stat: malformed line \"" + std::string(line) + "\"");
        }
        const auto [user, nice, system, idle, iowait, irq, softirq, steal] = field;
        out.push_back(CoreTimes{user + nice, system + irq + softirq + steal, idle + iowait});
    }
    if (out.empty()) return Status::fail("read /proc/stat: no cpuN line");
    return Status::ok();
}

Status parseNetDev(std::string_view text, std::vector<InterfaceCounters>& out) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = nextLine(text, at);
        // The two heading lines have bars between the column groups.
        if (line.find('|') != std::string_view::npos || trimmed(line).empty()) continue;
        // "  name: rx_bytes rx_packets ... (8 receive columns) tx_bytes ...". An
        // interface's name holds no colon or blank; a long one may touch the first number.
        const std::size_t colon = line.find(':');
        std::size_t pos = colon + 1;
        std::uint64_t column[9] = {};
        int count = 0;
        while (colon != std::string_view::npos && count < 9 && nextNumber(line, pos, column[count])) ++count;
        const std::string_view name = colon == std::string_view::npos ? std::string_view()
                                                                      : trimmed(line.substr(0, colon));
        if (count < 9 || name.empty()) {
            out.clear();
            return Status::fail("read /proc/net/dev: malformed line \"" + std::string(line) + "\"");
        }
        InterfaceCounters& entry = slot(out, n++);
        entry.name.assign(name);
        entry.receiveBytes = column[0];
        entry.transmitBytes = column[8];
        entry.up = entry.loopback = entry.virtualOrFilter = false;
    }
    out.resize(n);
    return Status::ok();
}

bool interfaceIsUp(std::string_view operstate, bool administrativelyUp) {
    operstate = trimmed(operstate);
    return operstate == "up" || (operstate == "unknown" && administrativelyUp);
}

void parseDiskStats(std::string_view text, std::vector<DiskCounters>& out) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = nextLine(text, at);
        // "major minor name reads merged sectors_read ms_reading writes merged
        // sectors_written ms_writing in_flight io_ticks ..."
        std::size_t pos = 0;
        std::uint64_t major = 0, minor = 0;
        if (!nextNumber(line, pos, major) || !nextNumber(line, pos, minor)) continue;
        const std::string_view name = nextWord(line, pos);
        std::uint64_t column[10] = {};
        int count = 0;
        while (count < 10 && nextNumber(line, pos, column[count])) ++count;
        if (name.empty() || count < 10) continue;
        DiskCounters& entry = slot(out, n++);
        entry.name.assign(name);
        entry.readBytes = column[2] * 512; // diskstats counts 512-byte sectors whatever the disk's own sector size
        entry.writeBytes = column[6] * 512;
        entry.busyMilliseconds = column[9];
    }
    out.resize(n);
}

bool mayBePhysicalDisk(std::string_view name) {
    for (const std::string_view prefix : {"loop", "ram", "zram", "dm-", "md", "nbd", "rbd", "sr", "fd"}) {
        if (name.substr(0, prefix.size()) == prefix) return false;
    }
    if (name.substr(0, 6) == "mmcblk" &&
        (name.find("boot") != std::string_view::npos || name.find("rpmb") != std::string_view::npos)) {
        return false;
    }
    return !name.empty();
}

void appendDecodedMountField(std::string_view field, std::string& out) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            const int code = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(code));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
}

Status parseMountInfo(std::string_view text, std::vector<MountEntry>& out) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = nextLine(text, at);
        if (trimmed(line).empty()) continue;
        // "id parent major:minor root mount_point options [optional fields...] - type source super_options"
        std::size_t pos = 0;
        nextWord(line, pos);
        nextWord(line, pos);
        const std::string_view device = nextWord(line, pos);
        const std::string_view root = nextWord(line, pos);
        const std::string_view mountPoint = nextWord(line, pos);
        nextWord(line, pos);
        std::string_view word;
        do {
            word = nextWord(line, pos);
        } while (!word.empty() && word != "-");
        const std::string_view type = nextWord(line, pos);
        const std::string_view source = nextWord(line, pos);

        const std::size_t colon = device.find(':');
        std::uint32_t major = 0, minor = 0;
        const bool deviceRead = colon != std::string_view::npos &&
                                std::from_chars(device.data(), device.data() + colon, major).ptr ==
                                    device.data() + colon &&
                                std::from_chars(device.data() + colon + 1, device.data() + device.size(), minor).ptr ==
                                    device.data() + device.size();
        if (!deviceRead || root.empty() || mountPoint.empty() || type.empty()) {
            out.clear();
            return Status::fail("read /proc/self/mountinfo: malformed line \"" + std::string(line) + "\"");
        }
        MountEntry& entry = slot(out, n++);
        entry.major = major;
        entry.minor = minor;
        entry.root.clear();
        appendDecodedMountField(root, entry.root);
        entry.mountPoint.clear();
        appendDecodedMountField(mountPoint, entry.mountPoint);
        entry.fileSystem.clear();
        appendDecodedMountField(type, entry.fileSystem);
        entry.source.clear();
        appendDecodedMountField(source, entry.source);
    }
    out.resize(n);
    return Status::ok();
}

void parseNodevFileSystems(std::string_view text, std::vector<std::string>& out) {
    out.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = nextLine(text, at);
        std::size_t pos = 0;
        if (nextWord(line, pos) != "nodev") continue;
        const std::string_view type = nextWord(line, pos);
        if (!type.empty()) out.emplace_back(type);
    }
}

void chooseVolumeMounts(const std::vector<MountEntry>& mounts, const std::vector<std::string>& nodev,
                        std::vector<std::size_t>& chosen) {
    chosen.clear();
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& m = mounts[i];
        // The initial RAM file system of old kernels sits under the real root.
        if (m.fileSystem == "rootfs") continue;
        if (m.mountPoint != "/") {
            // "fuse.sshfs" is a FUSE file system: the kernel knows it as "fuse".
            const std::string_view type = std::string_view(m.fileSystem).substr(0, m.fileSystem.find('.'));
            const bool network = type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" ||
                                 type == "smbfs" || type == "ncpfs" || type == "9p" || type == "ceph" ||
                                 type == "glusterfs" || type == "afs" || type == "lustre";
            const bool image = type == "squashfs" || type == "iso9660" || type == "udf" || type == "erofs";
            // ZFS needs no block device of its own (its pool has them) but is a disk's file system.
            const bool pseudo = type != "zfs" && std::find(nodev.begin(), nodev.end(), type) != nodev.end();
            if (network || image || pseudo) continue;
        }
        bool placed = false;
        for (std::size_t& c : chosen) {
            const MountEntry& earlier = mounts[c];
            if (earlier.mountPoint == m.mountPoint) {
                c = i; // the later mount hides the earlier one
                placed = true;
                break;
            }
            if (earlier.major == m.major && earlier.minor == m.minor) {
                if (earlier.root != "/" && m.root == "/")
                    c = i; // the whole file system rather than a bind mount of a part
                placed = true;
                break;
            }
        }
        if (!placed) chosen.push_back(i);
    }
}

Result<std::uint64_t> parseUptimeMilliseconds(std::string_view text) {
    using R = Result<std::uint64_t>;
    // "seconds.hundredths idle_seconds.hundredths"
    std::uint64_t seconds = 0;
    const char* const end = text.data() + text.size();
    auto [p, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc{}) return R::fail("read /proc/uptime: malformed \"" + std::string(trimmed(text)) + "\"");
    std::uint64_t milliseconds = 0;
    if (p < end && *p == '.') {
        ++p;
        std::uint64_t scale = 100;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            milliseconds += static_cast<std::uint64_t>(*p - '0') * scale;
            scale /= 10;
        }
    }
    if (p < end && !isBlank(*p) && *p != '\n') {
        return R::fail("read /proc/uptime: malformed \"" + std::string(trimmed(text)) + "\"");
    }
    return R::of(seconds * 1000 + milliseconds);
}

bool parseProcessStat(std::string_view stat, std::uint64_t pageSize, ProcessEntry& entry) {
    // "pid (name) state ppid ...": the name may hold anything but a NUL, so it
    // ends at the last ')'.
    const std::size_t open = stat.find(" (");
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return false;
    std::uint32_t pid = 0;
    if (std::from_chars(stat.data(), stat.data() + open, pid).ptr != stat.data() + open) return false;
    // After the name: state (field 3 of proc(5)) ... utime (14), stime (15) ... rss (24).
    std::size_t pos = close + 1;
    if (nextWord(stat, pos).empty()) return false;
    std::uint64_t field[21] = {}; // fields 4 to 24
    for (std::uint64_t& f : field) {
        if (!nextNumber(stat, pos, f)) {
            // ppid and the like are never negative; a negative field (tty_nr, priority, nice) holds no value needed
            // here.
            while (pos < stat.size() && isBlank(stat[pos])) ++pos;
            if (pos >= stat.size() || stat[pos] != '-') return false;
            std::int64_t negative = 0;
            const auto [end, error] = std::from_chars(stat.data() + pos, stat.data() + stat.size(), negative);
            if (error != std::errc{}) return false;
            pos = static_cast<std::size_t>(end - stat.data());
        }
    }
    entry.pid = pid;
    entry.name.assign(stat.substr(open + 2, close - open - 2));
    entry.cpuTime = field[10] + field[11];
    entry.residentBytes = field[20] * pageSize;
    return true;
}

void widenCutProcessName(std::string_view cmdline, std::string& name) {
    if (name.size() != kLongestProcessName) return;
    std::string_view program = cmdline.substr(0, cmdline.find('\0'));
    const std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
    if (program.size() > name.size() && program.substr(0, name.size()) == name) name.assign(program);
}

std::optional<double> parseMillidegrees(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return static_cast<double>(value) / 1000.0;
}

} // namespace hostpulse::os::procfs
