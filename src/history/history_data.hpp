#pragma once
// The history document: the samples, oldest first.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json/json.hpp"

namespace hostpulse::history {

// One sample.
struct HistoryEntry {
    std::string Timestamp;    // "MM/DD/YYYY HH:MM:SS" local time, or whatever a client sent
    double CPUHistory = 0;    // busy percentage of all processors
    double MemoryHistory = 0; // percentage of physical memory in use
};

constexpr auto jsonFields(const HistoryEntry*) {
    return std::tuple{json::field("timestamp", &HistoryEntry::Timestamp),
                      json::field("cpu_history", &HistoryEntry::CPUHistory),
                      json::field("memory_history", &HistoryEntry::MemoryHistory)};
}

// The document. The list may be absent (written as null) or present and empty
// (written as []); the two are kept apart. The field cannot carry the record's
// own name in C++, hence Entries.
struct HistoricalData {
    std::optional<std::vector<HistoryEntry>> Entries;
};

constexpr auto jsonFields(const HistoricalData*) {
    return std::tuple{json::field("historical_data", &HistoricalData::Entries)};
}

} // namespace hostpulse::history
