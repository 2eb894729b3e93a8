#pragma once
// The families read from the machine and the process at scrape time. A
// reading that fails leaves its family out of that scrape.
#include <string>

#include "http/routes.hpp"

namespace hostpulse::metrics {

// CPU time by mode and logical processors, memory, the working directory's
// volume, and hostpulse_host_info.
void appendMachineFamilies(std::string& out);

// process_cpu_seconds_total, process_resident_memory_bytes,
// process_start_time_seconds and the open descriptors or handles.
void appendProcessFamilies(std::string& out);

// hostpulse_http_requests_total by route pattern and status class.
void appendRequestFamily(std::string& out, const http::RouteTable& routes);

} // namespace hostpulse::metrics
