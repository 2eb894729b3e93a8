#pragma once
// Unit conversions of the system snapshot.
#include <cstdint>
#include <string>

namespace hostpulse::sysinfo {

// Bytes in units of 2^30: the count as a double, times 2^-30.
double bytesToGiB(std::uint64_t bytes);

// To the nearest whole number, an exact half away from zero (10.5 -> 11).
double roundHalfAwayFromZero(double value);

// The "cpu_usage" text: the percentage as "%.0f" writes it, a whole number
// with an exact half going to the even neighbour (12.5 -> "12").
std::string formatCPUUsage(double percent);

} // namespace hostpulse::sysinfo
