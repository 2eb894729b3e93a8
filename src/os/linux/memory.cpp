/*
 * Reads the kernel's memory figures, picks two of them out by line name and turns them into bytes
 * and a rounded percentage in use; a missing or contradictory figure fails the whole reading.
 */
#include "os/memory.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <optional>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"

namespace hostpulse::os {
namespace {
// The number of a "Name:   value kB" line.
std::optional<std::uint64_t> kibibytes(std::string_view meminfo, std::string_view name) {
    // A hit counts only at the start of the text or right after a newline, so a name that is the
    // tail of a longer one is passed over.
    std::size_t at = meminfo.find(name);
    while (at != std::string_view::npos && at != 0 && meminfo[at - 1] != '\n') at = meminfo.find(name, at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    at += name.size();
    while (at < meminfo.size() && meminfo[at] == ' ') ++at;
    std::uint64_t value = 0;
    // Parsing stops at the first non-digit, so the unit is ignored; no digits, or a number too
    // large, gives no value.
    if (std::from_chars(meminfo.data() + at, meminfo.data() + meminfo.size(), value).ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}
} // namespace

Result<MemoryStatus> readMemoryStatus() {
    thread_local std::string meminfo; // read every step: keep the buffer
    if (!posix::readKeptFile("/proc/meminfo", meminfo))
        return Result<MemoryStatus>::fail(std::string("read /proc/meminfo: ") + std::generic_category().message(errno));
    const auto total = kibibytes(meminfo, "MemTotal:");
    const auto available = kibibytes(meminfo, "MemAvailable:");
    // A zero total would divide by zero below, and more available than total would wrap the
    // unsigned subtraction.
    if (!total || !available || *total == 0 || *available > *total) {
        return Result<MemoryStatus>::fail("read /proc/meminfo: no usable MemTotal and MemAvailable");
    }
    MemoryStatus m;
    m.totalBytes = *total * 1024;
    m.availableBytes = *available * 1024;
    const double used = static_cast<double>(*total - *available);
    // With 16000 kB in total and 4000 available, 12000 are used, which gives 75.
    m.loadPercent = static_cast<std::uint32_t>(std::lround(used * 100.0 / static_cast<double>(*total)));
    return Result<MemoryStatus>::of(m);
}

} // namespace hostpulse::os
