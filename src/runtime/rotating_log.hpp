#pragma once
// A log file that is set aside when full: when a write would take the file
// past its limit, the file is renamed to PATH.1 (replacing the one set aside
// before) and a new file begins, so the two together never take more than
// twice the limit (a single write longer than the limit still goes in whole,
// into a file of its own). Writes are whole: a line is never split between the
// two files, and none is lost. A rename that fails is said once in the file,
// which then keeps growing; the rename is tried again after each further
// limit's worth of lines.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "os/append_file.hpp"

namespace hostpulse {

// The limit when the configuration names none: 10 MiB.
inline constexpr std::uint64_t kDefaultLogLimitBytes = std::uint64_t{10} * 1024 * 1024;

struct RotatingLog {
    std::mutex lock; // one writer at a time, the rename included
    std::string path;
    std::string asidePath; // path + ".1"
    std::uint64_t limit = kDefaultLogLimitBytes;
    os::AppendFile file;
    std::uint64_t size = 0;         // bytes in the current file
    std::uint64_t nextRotation = 0; // after a failed rename: the size at which to try again
    bool failureSaid = false;       // a failed rename has been logged since the last that worked
};

// Opens (or creates) `path` for appending, with the limit `limit` bytes.
Status openRotatingLog(RotatingLog& log, const std::string& path, std::uint64_t limit);

// Changes the limit; the next write heeds it.
void setRotatingLogLimit(RotatingLog& log, std::uint64_t limit);

// Appends `bytes` (one or more whole lines), setting the file aside first when
// they would take it past the limit. Bytes that cannot be written are dropped:
// a log has nowhere to say so.
void writeToRotatingLog(RotatingLog& log, std::string_view bytes);

} // namespace hostpulse
