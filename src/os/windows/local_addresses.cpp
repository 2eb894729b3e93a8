/*
 * Lists the unicast IPv4 and IPv6 addresses of the machine's network adapters. The system fills
 * one buffer with a chain of adapters, each with its own chain of addresses, and the walk copies
 * the addresses out, so the result doesn't point into the buffer. Adapters aren't filtered by
 * state, and loopback is kept.
 */
#include "os/local_addresses.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <string>

namespace hostpulse::os {

Result<std::vector<asio::ip::address>> listLocalAddresses() {
    using R = Result<std::vector<asio::ip::address>>;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list may grow between the size query and the call: ask again, a few times.
    std::vector<unsigned char> buffer(16384);
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        // The first pass keeps the 16 KiB; an overflow sets size to the room needed, which the
        // next pass allocates. A fourth overflow is returned as a failure.
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    std::vector<asio::ip::address> addresses;
    // Having no addresses gives an empty list, not a failure.
    if (rc == ERROR_NO_DATA) return R::of(std::move(addresses));
    if (rc != NO_ERROR) return R::fail("GetAdaptersAddresses failed with error " + std::to_string(rc));
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const SOCKADDR* a = unicast->Address.lpSockaddr;
            if (a == nullptr) continue;
            if (a->sa_family == AF_INET) {
                sockaddr_in v4{};
                std::memcpy(&v4, a, sizeof v4);
                asio::ip::address_v4::bytes_type bytes{};
                // Both sides hold the address in network byte order, so the bytes are copied
                // unswapped.
                std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
                addresses.emplace_back(asio::ip::address_v4(bytes));
            } else if (a->sa_family == AF_INET6) {
                sockaddr_in6 v6{};
                std::memcpy(&v6, a, sizeof v6);
                asio::ip::address_v6::bytes_type bytes{};
                std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
                // The scope id tells on which interface a link-local address is valid.
                addresses.emplace_back(asio::ip::address_v6(bytes, v6.sin6_scope_id));
            }
        }
    }
    return R::of(std::move(addresses));
}

} // namespace hostpulse::os
