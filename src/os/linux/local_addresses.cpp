/*
 * Lists the IPv4 and IPv6 addresses of the machine's network interfaces as asio addresses,
 * loopback included. An address set on two interfaces appears twice.
 */
#include "os/local_addresses.hpp"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <system_error>
#include <sys/socket.h>

namespace hostpulse::os {

Result<std::vector<asio::ip::address>> listLocalAddresses() {
    using R = Result<std::vector<asio::ip::address>>;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return R::fail(std::string("getifaddrs: ") + std::generic_category().message(errno));
    // Frees the system's list on every way out, also when the vector throws while growing.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
    std::vector<asio::ip::address> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const sockaddr* a = entry->ifa_addr;
        // An interface without an address has a null pointer here.
        if (a == nullptr) continue;
        if (a->sa_family == AF_INET) {
            sockaddr_in v4{};
            // Copying into a typed structure avoids reading the generic sockaddr through a pointer
            // of another type.
            std::memcpy(&v4, a, sizeof v4);
            asio::ip::address_v4::bytes_type bytes{};
            // Both sides hold the bytes in network order, so no swapping is needed.
            std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
            addresses.emplace_back(asio::ip::address_v4(bytes));
        } else if (a->sa_family == AF_INET6) {
            sockaddr_in6 v6{};
            std::memcpy(&v6, a, sizeof v6);
            asio::ip::address_v6::bytes_type bytes{};
            std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
            // The scope id names the interface of a link-local address: fe80::1 on interface 2
            // can't be reached without the 2.
            addresses.emplace_back(asio::ip::address_v6(bytes, v6.sin6_scope_id));
        }
    }
    return R::of(std::move(addresses));
}

} // namespace hostpulse::os
