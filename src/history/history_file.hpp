#pragma once
// The history file, json/historical_data.json.

namespace hostpulse::history {

inline constexpr const char* kHistoryPath = "json/historical_data.json";

// Removes the previous run's history file at start-up. Nothing there is no
// failure; any other failure is logged and start-up goes on.
void removeHistoricalDataFile();

} // namespace hostpulse::history
