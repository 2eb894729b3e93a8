#pragma once
// The families read from the machine and the process at scrape time. A
// reading that fails leaves its family out of that scrape.
#include <cstdint>
#include <mutex>
#include <string>

#include "http/routes.hpp"

namespace hostpulse::metrics {

// The CPU time counters as last shown, in the system's integer units. The
// system's own figures can step back a little (Linux's iowait, part of idle,
// is documented to), and a counter that goes down reads to Prometheus as a
// restart: its rate() would then show the whole counter as spent in one scrape
// interval. So each mode shows the highest value it has shown.
struct CpuCounterFloor {
    std::mutex lock;
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
};

// The times to show for `user`, `system` and `idle` read now: none below
// what `floor` has shown, which is raised to them.
struct CpuCounters {
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
};
CpuCounters monotonicCpuCounters(CpuCounterFloor& floor, CpuCounters now);

// CPU time by mode and logical processors, memory, the working directory's
// volume, and hostpulse_host_info.
void appendMachineFamilies(std::string& out, CpuCounterFloor& floor);

// process_cpu_seconds_total, process_resident_memory_bytes,
// process_start_time_seconds and the open descriptors or handles.
void appendProcessFamilies(std::string& out);

// hostpulse_http_requests_total by route pattern and status class.
void appendRequestFamily(std::string& out, const http::RouteTable& routes);

} // namespace hostpulse::metrics
