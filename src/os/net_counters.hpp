#pragma once
// Byte counters of every network interface.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

struct InterfaceCounters {
    std::string name;               // Linux: the kernel's name; Windows: the interface's alias
    std::uint64_t receiveBytes = 0; // since the interface appeared; 64-bit, never wraps in practice
    std::uint64_t transmitBytes = 0;
    bool up = false; // operationally up
    bool loopback = false;
    bool virtualOrFilter = false; // tunnels, bridges' ports, filter and pseudo interfaces: not a real link
};

// Every interface the system lists, loopback and pseudo ones included; `out`
// is replaced.
Status readInterfaceCounters(std::vector<InterfaceCounters>& out);

} // namespace hostpulse::os
