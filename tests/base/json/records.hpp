/*
 * Gives the JSON tests their record types, each paired with a constexpr jsonFields overload that
 * ties JSON keys to member pointers. An overload takes a pointer only so that the record's type
 * selects it; the pointer is not used. Written members follow the order of the tuple, so
 * reordering it changes the output that tests compare byte for byte. Optional members can be
 * absent, written as null, while plain containers can only be empty.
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

#include "base/json/json.hpp"

namespace testrec {

namespace json = hostpulse::json;

// An aggregate, so tests can write Config{7, 8, 9}; the values go by declaration order, and moving
// a member would change what those lists mean.
struct Config {
    std::int64_t ServerPort = 0;
    std::int64_t UpdateIntervalSeconds = 0;
    std::int64_t TickerIntervalSeconds = 0;
    bool operator==(const Config&) const = default;
};
// Keys and member names need not agree: save_history_seconds fills TickerIntervalSeconds, so
// reading 4 for it turns {7, 8, 9} into {7, 8, 4}.
constexpr auto jsonFields(const Config*) {
    return std::tuple{json::field("port", &Config::ServerPort),
                      json::field("update_interval_seconds", &Config::UpdateIntervalSeconds),
                      json::field("save_history_seconds", &Config::TickerIntervalSeconds)};
}

// The defaults decide what an appended entry holds: one read from {"cpu_history":6} becomes {"",
// 6, 0}.
struct HistoryEntry {
    std::string Timestamp;
    double CPUHistory = 0;
    double MemoryHistory = 0;
    bool operator==(const HistoryEntry&) const = default;
};
constexpr auto jsonFields(const HistoryEntry*) {
    return std::tuple{json::field("timestamp", &HistoryEntry::Timestamp),
                      json::field("cpu_history", &HistoryEntry::CPUHistory),
                      json::field("memory_history", &HistoryEntry::MemoryHistory)};
}

struct HistoricalData {
    // Optional, so that null and [] stay different states when read, compared and written.
    std::optional<std::vector<HistoryEntry>> HistoricalData;
    // The member has the same name as the class and hides it in here, so the keyword struct is
    // needed to name the type.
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
    // Each entry is either a map of strings or one string, so object and string values can stand
    // side by side.
    GPUInfo GPU;
    std::string Hostname;
    // The one integer among these numbers; the other numeric fields are double.
    std::uint32_t MemoryUsage = 0;
    std::string OS;
    std::string Platform;
    std::string PlatformVersion;
    double TotalDiskSpaceGB = 0;
    double TotalMemory = 0;
    double UsedDiskSpaceGB = 0;
    double UsedMemory = 0;
};
// Lists the keys in the same sorted order as the members above, so a new field belongs at its
// key's place in both.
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

// Two keys that differ only in letter case.
struct Pair {
    std::string Lower;
    std::string Upper;
};
// Record keys are matched in any letter case, so ignoring case, either spelling fits both fields,
// and only the exact spelling tells them apart.
constexpr auto jsonFields(const Pair*) {
    return std::tuple{json::field("k", &Pair::Lower), json::field("K", &Pair::Upper)};
}

// Integer fields of each width, for range checks.
struct Ints {
    std::int8_t I8 = 0;
    std::uint8_t U8 = 0;
    std::int16_t I16 = 0;
    std::uint16_t U16 = 0;
    std::int32_t I32 = 0;
    std::uint32_t U32 = 0;
    std::int64_t I64 = 0;
    std::uint64_t U64 = 0;
    bool Flag = false;
    double Real = 0;
};
// Flag and Real stand next to the integers so that one record also covers booleans and doubles.
constexpr auto jsonFields(const Ints*) {
    return std::tuple{json::field("i8", &Ints::I8),    json::field("u8", &Ints::U8),   json::field("i16", &Ints::I16),
                      json::field("u16", &Ints::U16),  json::field("i32", &Ints::I32), json::field("u32", &Ints::U32),
                      json::field("i64", &Ints::I64),  json::field("u64", &Ints::U64), json::field("flag", &Ints::Flag),
                      json::field("real", &Ints::Real)};
}

// A record holding a reference, an optional map and plain containers.
struct Holder {
    std::optional<Config> Ref;
    // Null makes this map absent, while the same null leaves Plain present and empty.
    std::optional<GPURecord> Labels;
    GPURecord Plain;
    std::vector<std::int64_t> Numbers;
    // std::vector<bool> hands out proxy objects instead of bool references, so its elements can't
    // be filled through a plain reference as those of Numbers can.
    std::vector<bool> Flags;
    GPUInfo GPUs;
};
constexpr auto jsonFields(const Holder*) {
    return std::tuple{json::field("ref", &Holder::Ref),     json::field("labels", &Holder::Labels),
                      json::field("plain", &Holder::Plain), json::field("numbers", &Holder::Numbers),
                      json::field("flags", &Holder::Flags), json::field("gpus", &Holder::GPUs)};
}

} // namespace testrec
