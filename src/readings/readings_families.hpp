#pragma once
// The wider readings as Prometheus families, from the collector's last step.
#include <string>

#include "readings/collector.hpp"

namespace hostpulse::readings {

// Appends the families of `snapshot`; a part that was not read has no series.
void appendReadingsFamilies(std::string& out, const Snapshot& snapshot);

// What a scrape appends: the last step's families (none before the first
// step). The scrape asks the next step for one process table read, so the
// count stays fresh while Prometheus scrapes without the table being read
// every step.
void appendCollectorFamilies(std::string& out, Collector& collector);

} // namespace hostpulse::readings
