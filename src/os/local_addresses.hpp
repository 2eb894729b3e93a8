#pragma once
// The addresses of this machine's own network interfaces.
#include <vector>

#include <asio/ip/address.hpp>

#include "base/result.hpp"

namespace hostpulse::os {

// Every unicast address (IPv4 and IPv6) assigned to an interface of this
// machine now, loopback included.
Result<std::vector<asio::ip::address>> listLocalAddresses();

} // namespace hostpulse::os
