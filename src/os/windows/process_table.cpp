// The process table from one system snapshot: no process is opened, so
// protected ones are listed like any other.
#include "os/process_table.hpp"

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <mutex>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The snapshot's buffer, kept between calls so that a step does not allocate
// the whole table anew; callers take turns on it.
struct Snapshot {
    std::mutex lock;
    std::vector<std::uint64_t> buffer = std::vector<std::uint64_t>(std::size_t{64} * 1024); // 8-byte aligned, 512 KiB
};

Snapshot& snapshot() {
    static Snapshot s;
    return s;
}

} // namespace

std::uint64_t processTimeUnitsPerSecond() {
    return 10'000'000; // 100-nanosecond units
}

Status readProcessTable(std::vector<ProcessEntry>& out) {
    Snapshot& s = snapshot();
    std::lock_guard<std::mutex> hold(s.lock);
    ULONG written = 0;
    NTSTATUS status = 0;
    // Processes may start between asking for the size and the call: a few tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::size_t bytes = s.buffer.size() * sizeof(std::uint64_t);
        written = 0;
        status = NtQuerySystemInformation(SystemProcessInformation, s.buffer.data(), static_cast<ULONG>(bytes),
                                          &written);
        if (status != kInfoLengthMismatch) break;
        // Room for what was asked plus some growth.
        const std::size_t needed = written > bytes ? written : bytes * 2;
        s.buffer.assign((needed + needed / 4) / sizeof(std::uint64_t) + 1, 0);
    }
    if (status < 0) {
        return Status::fail("NtQuerySystemInformation(SystemProcessInformation): " +
                            windows::systemMessage(RtlNtStatusToDosError(status)));
    }
    const auto* base = reinterpret_cast<const unsigned char*>(s.buffer.data());
    const std::size_t end = std::min<std::size_t>(written, s.buffer.size() * sizeof(std::uint64_t));
    std::size_t count = 0;
    for (std::size_t offset = 0; offset + sizeof(SYSTEM_PROCESS_INFORMATION) <= end;) {
        const auto& p = *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(base + offset);
        if (count == out.size()) out.emplace_back();
        ProcessEntry& entry = out[count++];
        entry.pid = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(p.UniqueProcessId));
        if (p.ImageName.Buffer != nullptr && p.ImageName.Length > 0) {
            entry.name = windows::narrow(std::wstring_view(p.ImageName.Buffer, p.ImageName.Length / sizeof(wchar_t)));
        } else {
            entry.name = entry.pid == 0 ? "System Idle Process" : ""; // only the idle process has no image
        }
        entry.cpuTime = static_cast<std::uint64_t>(p.UserTime.QuadPart) +
                        static_cast<std::uint64_t>(p.KernelTime.QuadPart);
        entry.residentBytes = p.VirtualMemoryCounters.WorkingSetSize;
        if (p.NextEntryOffset == 0) break;
        offset += p.NextEntryOffset;
    }
    out.resize(count);
    return Status::ok();
}

} // namespace hostpulse::os
