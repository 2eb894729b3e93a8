#include "sysinfo/units.hpp"

#include <charconv>
#include <cmath>

namespace hostpulse::sysinfo {

double bytesToGiB(std::uint64_t bytes) { return static_cast<double>(bytes) * 0x1p-30; }

double roundHalfAwayFromZero(double value) { return std::round(value); }

std::string formatCPUUsage(double percent) {
    // to_chars with a precision is exactly printf's "%.0f" (correctly rounded,
    // ties to even) on every target, whatever the C runtime's printf does.
    char text[400]; // room for any double in fixed notation
    const auto result = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 0);
    return std::string(text, result.ptr);
}

} // namespace hostpulse::sysinfo
