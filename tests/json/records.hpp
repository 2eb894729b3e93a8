/*
 * Pairs plain structs with constexpr jsonFields overloads, each a tuple that ties a JSON key to a
 * pointer to the member holding its value. An overload takes an unused pointer to its struct, so
 * it can be chosen by type alone, without building an object, and it lives in the struct's own
 * namespace, where argument-dependent lookup can find it. The structs hold no conversion code:
 * json::read and json::write work from these tuples, so a member missing from its tuple has no
 * key.
 */
#pragma once
// Records shaped like the service's own, declared the way their owners do.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "common/json/json.hpp"

namespace testrec {

namespace json = hostpulse::json;

struct Config {
    std::int64_t ServerPort = 0;
    std::int64_t UpdateIntervalSeconds = 0;
    std::int64_t TickerIntervalSeconds = 0;
};
// The tuple alone decides the key: TickerIntervalSeconds goes under save_history_seconds and
// ServerPort under port. Renaming a member leaves the JSON as it is; changing a string here
// changes it.
constexpr auto jsonFields(const Config*) {
    return std::tuple{json::field("port", &Config::ServerPort),
                      json::field("update_interval_seconds", &Config::UpdateIntervalSeconds),
                      json::field("save_history_seconds", &Config::TickerIntervalSeconds)};
}

struct HistoryEntry {
    std::string Timestamp;
    double CPUHistory = 0;
    double MemoryHistory = 0;
    // Compares the doubles exactly, so a round trip has to give back the same bits' value, not a
    // near one.
    bool operator==(const HistoryEntry&) const = default;
};
constexpr auto jsonFields(const HistoryEntry*) {
    return std::tuple{json::field("timestamp", &HistoryEntry::Timestamp),
                      json::field("cpu_history", &HistoryEntry::CPUHistory),
                      json::field("memory_history", &HistoryEntry::MemoryHistory)};
}

struct HistoricalData {
    // The optional keeps a list that is absent apart from one that is empty; the two compare
    // unequal. The member hides the struct's name from here on, hence the word struct in
    // operator== below.
    std::optional<std::vector<HistoryEntry>> HistoricalData;
    bool operator==(const struct HistoricalData&) const = default;
};
constexpr auto jsonFields(const HistoricalData*) {
    return std::tuple{json::field("historical_data", &HistoricalData::HistoricalData)};
}

using GPURecord = std::map<std::string, std::string>;
using GPUInfo = std::map<std::string, std::variant<GPURecord, std::string>>;

// The snapshot, its fields declared in the byte order of their keys.
struct SystemInfo {
    double AvailableDiskSpaceGB = 0;
    std::string CPUUsage;
    double DiskUsagePercent = 0;
    // A value is either a nested object of strings or one plain string. A default-made value is an
    // empty GPURecord, the variant's first alternative.
    GPUInfo GPU;
    std::string Hostname;
    std::uint32_t MemoryUsage = 0;
    std::string OS;
    std::string Platform;
    std::string PlatformVersion;
    double TotalDiskSpaceGB = 0;
    double TotalMemory = 0;
    double UsedDiskSpaceGB = 0;
    double UsedMemory = 0;
};
// Keep a new field at its sorted place here and in the struct; a key that is a prefix comes first,
// as platform before platform_version.
constexpr auto jsonFields(const SystemInfo*) {
    return std::tuple{json::field("available_disk_space_gb", &SystemInfo::AvailableDiskSpaceGB),
                      json::field("cpu_usage", &SystemInfo::CPUUsage),
                      json::field("disk_usage_percent", &SystemInfo::DiskUsagePercent),
                      json::field("gpu_info", &SystemInfo::GPU),
                      json::field("hostname", &SystemInfo::Hostname),
                      json::field("memory_usage", &SystemInfo::MemoryUsage),
                      json::field("os", &SystemInfo::OS),
                      json::field("platform", &SystemInfo::Platform),
                      json::field("platform_version", &SystemInfo::PlatformVersion),
                      json::field("total_disk_space_gb", &SystemInfo::TotalDiskSpaceGB),
                      json::field("total_memory", &SystemInfo::TotalMemory),
                      json::field("used_disk_space_gb", &SystemInfo::UsedDiskSpaceGB),
                      json::field("used_memory", &SystemInfo::UsedMemory)};
}

} // namespace testrec
