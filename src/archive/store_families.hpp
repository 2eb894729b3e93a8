#pragma once
// The store's figures as Prometheus families.
#include <string>

#include "archive/store.hpp"

namespace hostpulse::archive {

// hostpulse_store_size_bytes, hostpulse_store_points_written_total{tier},
// hostpulse_store_points_dropped_total{tier}, hostpulse_store_write_failures_total.
void appendStoreFamilies(std::string& out, const Store& store);

} // namespace hostpulse::archive
