#include "os/net_counters.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"
#include "os/linux/readings_sysfs.hpp"

namespace hostpulse::os {
namespace procfs {

void readInterfaceStates(const std::string& sysClassNet, std::vector<InterfaceCounters>& interfaces) {
    std::string path;
    char text[64];
    for (InterfaceCounters& entry : interfaces) {
        path.assign(sysClassNet).append("/").append(entry.name).append("/");
        const std::size_t folder = path.size();

        // "0x1003\n": the interface's IFF_* flags.
        unsigned long flags = 0;
        path.append("flags");
        long n = posix::readSmallFileAt(AT_FDCWD, path.c_str(), text, sizeof text);
        const std::string_view flagsText(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (flagsText.substr(0, 2) == "0x") std::from_chars(flagsText.data() + 2, flagsText.data() + flagsText.size(), flags, 16);

        path.resize(folder);
        path.append("operstate");
        n = posix::readSmallFileAt(AT_FDCWD, path.c_str(), text, sizeof text);
        const std::string_view operstate(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        entry.up = interfaceIsUp(operstate, (flags & IFF_UP) != 0);
        entry.loopback = (flags & IFF_LOOPBACK) != 0;

        // Hardware interfaces link to their device; bridges, veth, tun, wireguard,
        // ifb and the loopback have none.
        path.resize(folder);
        path.append("device");
        struct stat link {};
        entry.virtualOrFilter = fstatat(AT_FDCWD, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0;
    }
}

} // namespace procfs

Status readInterfaceCounters(std::vector<InterfaceCounters>& out) {
    thread_local std::string text; // read every step: keep the buffer
    if (!posix::readWholeFileInto("/proc/net/dev", text)) {
        out.clear();
        return Status::fail(std::string("read /proc/net/dev: ") + std::strerror(errno));
    }
    HOSTPULSE_TRY(procfs::parseNetDev(text, out));
    procfs::readInterfaceStates("/sys/class/net", out);
    return Status::ok();
}

} // namespace hostpulse::os
