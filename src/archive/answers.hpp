#pragma once
// The bodies of /readings/range and /readings/processes, as JSON and as CSV.
#include <string>
#include <vector>

#include "archive/query.hpp"

namespace hostpulse::archive {

// {"from":…,"to":…,"tier":"step","step_seconds":W,"time":[…],"series":{…}[,"min":{…},"max":{…}]}
std::string rangeJson(const RangeAnswer& answer);
// time,<name>[,<name> min,<name> max]… then a row per bucket; empty cells for no data.
std::string rangeCsv(const RangeAnswer& answer);

// {"minutes":[{"time":T,"by_cpu":[…],"by_memory":[…]}…]}
std::string processesJson(const std::vector<ProcessMinute>& minutes);
// time,list,rank,pid,name,cpu_percent,memory_bytes
std::string processesCsv(const std::vector<ProcessMinute>& minutes);

} // namespace hostpulse::archive
