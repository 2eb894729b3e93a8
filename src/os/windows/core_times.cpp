// Each logical processor's times, from the kernel's per-processor performance record.
#include "os/core_times.hpp"

#include <windows.h>

#include <winternl.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {

std::uint64_t coreTimeUnitsPerSecond() {
    return 10'000'000; // 100-nanosecond units
}

Status readCoreTimes(std::vector<CoreTimes>& out) {
    // The call answers for the calling thread's processor group; the buffer is
    // sized for every group so that it is never short.
    // On machines of more than 64 logical processors the other groups are not
    // in the answer.
    const DWORD processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> records(processors > 0 ? processors : 64);
    ULONG written = 0;
    const NTSTATUS status = NtQuerySystemInformation(
        SystemProcessorPerformanceInformation, records.data(),
        static_cast<ULONG>(records.size() * sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION)), &written);
    if (status < 0) {
        return Status::fail("NtQuerySystemInformation(SystemProcessorPerformanceInformation): " +
                            windows::systemMessage(RtlNtStatusToDosError(status)));
    }
    const std::size_t count = written / sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& r = records[i];
        const auto idle = static_cast<std::uint64_t>(r.IdleTime.QuadPart);
        const auto kernel = static_cast<std::uint64_t>(r.KernelTime.QuadPart);
        // Kernel time includes the idle time.
        out[i] = CoreTimes{static_cast<std::uint64_t>(r.UserTime.QuadPart), kernel > idle ? kernel - idle : 0, idle};
    }
    return Status::ok();
}

} // namespace hostpulse::os
