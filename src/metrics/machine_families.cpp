/*
 * Reads the machine, the process and the request counts afresh on each call and appends them as
 * Prometheus text. The readings are independent: one that fails costs its own families and the
 * rest are still written. Only the CPU times carry state from one scrape to the next, in the
 * caller's CpuCounterFloor, which must therefore be the same object each time. Request counts come
 * from the route table, whose lock is held just while its map is walked.
 */
#include "metrics/machine_families.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "base/exposition.hpp"
#include "os/disk.hpp"
#include "os/host.hpp"
#include "os/memory.hpp"
#include "os/process_usage.hpp"
#include "os/processors.hpp"
#include "os/system_times.hpp"

namespace hostpulse::metrics {
using namespace exposition;
namespace {

// The text of a reading, or "" when it failed.
std::string_view textOr(const Result<std::string>& r) { return r ? std::string_view(r.value()) : std::string_view(); }

} // namespace

// Each mode is raised by itself: with idle at 500, a reading of 498 shows 500 and a later 503
// shows 503. All three change under one lock, so a scrape that read earlier but gets here later
// shows the higher figures instead of lowering them.
CpuCounters monotonicCpuCounters(CpuCounterFloor& floor, CpuCounters now) {
    std::lock_guard guard(floor.lock);
    floor.user = std::max(floor.user, now.user);
    floor.system = std::max(floor.system, now.system);
    floor.idle = std::max(floor.idle, now.idle);
    return CpuCounters{floor.user, floor.system, floor.idle};
}

void appendMachineFamilies(std::string& out, CpuCounterFloor& floor) {
    // The system's own counters, read without the CPU reading's shared state:
    // busy = user + (kernel - idle), as the CPU reading forms it.
    // Each counter is formed from the system's integer units by one division,
    // so it reads 1519.37, not a sum of rounded parts.
    if (const auto times = os::readSystemTimeUnits()) {
        const os::SystemTimeUnits& t = times.value();
        // The kernel figure includes idle: kernel 900 with idle 700 gives 200 busy. Were idle the
        // larger, the unsigned difference would wrap to a huge number, and the floor would then
        // hold that number for good.
        const std::uint64_t busyKernel = t.kernel >= t.idle ? t.kernel - t.idle : 0;
        const CpuCounters c = monotonicCpuCounters(floor, {t.user, busyKernel, t.idle});
        // A double, so that the divisions below keep the fraction: 151937 units at 100 per second
        // give 1519.37. The floor is applied before this, on the exact integers.
        const auto perSecond = static_cast<double>(os::systemTimeUnitsPerSecond());
        constexpr std::string_view name = "hostpulse_cpu_seconds_total";
        appendFamilyHead(out, name, "Processor time of all logical processors together, by mode.", "counter");
        appendSample(out, name, {{"mode", "user"}}, static_cast<double>(c.user) / perSecond);
        appendSample(out, name, {{"mode", "system"}}, static_cast<double>(c.system) / perSecond);
        appendSample(out, name, {{"mode", "idle"}}, static_cast<double>(c.idle) / perSecond);
    }
    appendGauge(out, "hostpulse_cpu_logical_processors", "Logical processors the CPU time is summed over.",
                std::uint64_t{os::logicalProcessorCount()});

    if (const auto memory = os::readMemoryStatus()) {
        appendGauge(out, "hostpulse_memory_total_bytes", "Physical memory in bytes.", memory.value().totalBytes);
        appendGauge(out, "hostpulse_memory_available_bytes", "Physical memory available to programs, in bytes.",
                    memory.value().availableBytes);
    }
    if (const auto disk = os::readDiskSpace("/")) {
        appendGauge(out, "hostpulse_disk_size_bytes", "Size of the volume of the working directory, in bytes.",
                    disk.value().totalBytes);
        appendGauge(out, "hostpulse_disk_free_bytes", "Free space of the volume of the working directory, in bytes.",
                    disk.value().totalFreeBytes);
    }

    // These results must live until appendInfo has run, because textOr hands out views into them.
    // One that failed becomes an empty label and the other labels stay.
    const auto hostname = os::readHostName();
    const auto platform = os::readPlatformName();
    const auto version = os::readPlatformVersion();
    appendInfo(out, "hostpulse_host_info", "The machine and its operating system.",
               {{"hostname", textOr(hostname)},
                {"os", os::osName()},
                {"platform", textOr(platform)},
                {"platform_version", textOr(version)}});
}

void appendProcessFamilies(std::string& out) {
    const auto usage = os::readProcessUsage();
    // All the families below come from this one reading, so they appear or vanish together.
    if (!usage) return;
    const os::ProcessUsage& u = usage.value();
    appendCounter(out, "process_cpu_seconds_total", "Total user and system CPU time spent in seconds.", u.cpuSeconds);
    appendGauge(out, "process_resident_memory_bytes", "Resident memory size in bytes.", u.residentBytes);
    appendGauge(out, "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
                u.startTimeSeconds);
    // The family's name comes from the os layer, and the help text is chosen by it so that the two
    // agree.
    const std::string_view handles = os::openHandlesFamily();
    appendGauge(out, handles,
                handles == "process_open_fds" ? "Number of open file descriptors." : "Number of open handles.",
                u.openHandles);
}

void appendRequestFamily(std::string& out, const http::RouteTable& routes) {
    constexpr std::string_view name = "hostpulse_http_requests_total";
    // Indexed in step with byClass, so the order matters and byClass may have no more entries than
    // this.
    constexpr std::string_view classes[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
    appendFamilyHead(out, name,
                     "HTTP requests answered, by the route pattern that took them and the status class; "
                     "requests no route took count as route \"unrouted\".",
                     "counter");
    auto appendCounts = [&](std::string_view route, const http::StatusClassCounts& counts) {
        for (std::size_t i = 0; i < counts.byClass.size(); ++i) {
            // Loaded once into n, so the value tested is the value written even if a request is
            // counted meanwhile. A class with no requests gets no sample.
            const std::uint64_t n = counts.byClass[i].load(std::memory_order_relaxed);
            if (n != 0) appendSample(out, name, {{"route", route}, {"code", classes[i]}}, n);
        }
    };
    {
        // Keeps the map's entries in place during the walk while other readers may still share the
        // lock. The counts are atomics read one after another, so a scrape is not a snapshot of a
        // single instant.
        std::shared_lock guard(routes.lock);
        for (const auto& [pattern, counts] : routes.requests) appendCounts(pattern, counts);
    }
    // Kept outside the map, so it needs no lock, but it belongs to the same family and has to
    // follow directly under the same head.
    appendCounts("unrouted", routes.unrouted);
}

} // namespace hostpulse::metrics
