#include "os/net_counters.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"
#include "os/linux/readings_sysfs.hpp"

namespace hostpulse::os {
namespace procfs {

void readInterfaceStates(const std::string& sysClassNet, std::vector<InterfaceCounters>& interfaces, NameFacts* memo) {
    // One socket for the flag requests, kept for the process's life: making one
    // each step would cost as much as the requests.
    static const int requests = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string path;
    char text[64];
    for (InterfaceCounters& entry : interfaces) {
        path.assign(sysClassNet).append("/").append(entry.name).append("/");
        const std::size_t folder = path.size();

        // IFF_RUNNING is the kernel's "operstate up or unknown": loopback, tun and
        // wireguard never report more than unknown, and count as up while
        // administratively up, as the kernel itself counts them.
        unsigned long flags = 0;
        ifreq request{};
        if (requests >= 0 && entry.name.size() < sizeof request.ifr_name) {
            std::memcpy(request.ifr_name, entry.name.data(), entry.name.size());
        }
        if (requests >= 0 && request.ifr_name[0] != 0 && ioctl(requests, SIOCGIFFLAGS, &request) == 0) {
            flags = static_cast<unsigned short>(request.ifr_flags);
            entry.up = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
        } else {
            // No socket (a sandbox may forbid one) or a name this network namespace
            // does not know: the same facts from sysfs, at two file reads.
            path.append("flags");
            long n = posix::readSmallFileAt(AT_FDCWD, path.c_str(), text, sizeof text);
            const std::string_view flagsText(text, n > 0 ? static_cast<std::size_t>(n) : 0);
            if (flagsText.substr(0, 2) == "0x") {
                std::from_chars(flagsText.data() + 2, flagsText.data() + flagsText.size(), flags, 16);
            }
            path.resize(folder);
            path.append("operstate");
            n = posix::readSmallFileAt(AT_FDCWD, path.c_str(), text, sizeof text);
            entry.up = interfaceIsUp(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0),
                                     (flags & IFF_UP) != 0);
        }
        entry.loopback = (flags & IFF_LOOPBACK) != 0;

        // Hardware interfaces link to their device; bridges, veth, tun, wireguard,
        // ifb and the loopback have none.
        entry.virtualOrFilter = !knownFact(memo, entry.name, [&] {
            path.resize(folder);
            path.append("device");
            struct stat link {};
            return fstatat(AT_FDCWD, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0;
        });
    }
    forgetUnseen(memo);
}

} // namespace procfs

Status readInterfaceCounters(std::vector<InterfaceCounters>& out) {
    thread_local std::string text; // read every step: keep the buffer
    if (!posix::readKeptFile("/proc/net/dev", text)) {
        out.clear();
        return Status::fail(std::string("read /proc/net/dev: ") + std::generic_category().message(errno));
    }
    HOSTPULSE_TRY(procfs::parseNetDev(text, out));
    thread_local procfs::NameFacts hardware;
    procfs::readInterfaceStates("/sys/class/net", out, &hardware);
    return Status::ok();
}

} // namespace hostpulse::os
