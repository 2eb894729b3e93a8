#pragma once
// The alerts' events, kept beside the readings (as long as the process lists).
#include <cstddef>
#include <string>
#include <vector>

#include "archive/store.hpp"

namespace hostpulse::archive {

// Queued; written with the next flush.
void appendEvent(Store& store, double time, std::string kind, std::string jsonBody);

// The events from `from` to `to` (both included), at most `limit` of them
// (the newest), newest last; the ones not yet written included.
std::vector<StoredEvent> recentEvents(Store& store, double from, double to, std::size_t limit);

} // namespace hostpulse::archive
