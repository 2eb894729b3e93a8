/*
 * Takes one reading of the current process's CPU time, working set, start time and handle count.
 * The system calls run in turn, and the first to fail ends the reading with its error, so a partly
 * filled result is never returned.
 */
#include "os/process_usage.hpp"

#include <windows.h>
#include <psapi.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
std::uint64_t ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDifference = 116444736000000000ull;

} // namespace

Result<ProcessUsage> readProcessUsage() {
    using R = Result<ProcessUsage>;
    HANDLE self = GetCurrentProcess();
    FILETIME creation{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(self, &creation, &exited, &kernel, &user)) {
        return R::fail("GetProcessTimes: " + windows::systemMessage(GetLastError()));
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!K32GetProcessMemoryInfo(self, &memory, sizeof memory)) {
        return R::fail("GetProcessMemoryInfo: " + windows::systemMessage(GetLastError()));
    }
    DWORD handles = 0;
    if (!GetProcessHandleCount(self, &handles)) {
        return R::fail("GetProcessHandleCount: " + windows::systemMessage(GetLastError()));
    }
    ProcessUsage u;
    u.cpuSeconds = static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
    u.residentBytes = memory.WorkingSetSize;
    const std::uint64_t created = ticks(creation);
    // The subtraction is unsigned and would wrap for an earlier time, hence 0 there. A creation
    // time of 116444736010000000 gives 10000000 units, or 1 second.
    u.startTimeSeconds = created > kEpochDifference ? static_cast<double>(created - kEpochDifference) * 1e-7 : 0;
    u.openHandles = handles;
    return R::of(u);
}

const char* openHandlesFamily() { return "process_open_handles"; }

} // namespace hostpulse::os
