#pragma once
// The store of readings in the process: its configuration keys, its flushes.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <asio/awaitable.hpp>

#include "archive/store.hpp"
#include "base/json/json.hpp"
#include "base/result.hpp"

namespace hostpulse {

struct StoreOptions {
    std::optional<bool> Store;
    std::optional<std::string> StorePath;
    std::optional<std::int64_t> StoreMaxMib;
    std::optional<std::int64_t> StoreStepDays, StoreMinuteDays, StoreHourDays, StoreProcessDays;
    std::optional<std::int64_t> StoreStepMaxMib, StoreMinuteMaxMib, StoreHourMaxMib, StoreProcessMaxMib;
    std::optional<std::int64_t> StoreFlushSeconds;
};

constexpr auto jsonFields(const StoreOptions*) {
    return std::tuple{json::field("store", &StoreOptions::Store),
                      json::field("store_path", &StoreOptions::StorePath),
                      json::field("store_max_mib", &StoreOptions::StoreMaxMib),
                      json::field("store_step_days", &StoreOptions::StoreStepDays),
                      json::field("store_minute_days", &StoreOptions::StoreMinuteDays),
                      json::field("store_hour_days", &StoreOptions::StoreHourDays),
                      json::field("store_process_days", &StoreOptions::StoreProcessDays),
                      json::field("store_step_max_mib", &StoreOptions::StoreStepMaxMib),
                      json::field("store_minute_max_mib", &StoreOptions::StoreMinuteMaxMib),
                      json::field("store_hour_max_mib", &StoreOptions::StoreHourMaxMib),
                      json::field("store_process_max_mib", &StoreOptions::StoreProcessMaxMib),
                      json::field("store_flush_seconds", &StoreOptions::StoreFlushSeconds)};
}

// Sizes from 1 MiB to 1 TiB; times from 1 day to 100 years.
inline constexpr std::int64_t kMaxStoreMib = std::int64_t{1024} * 1024;
inline constexpr std::int64_t kMaxStoreDays = 36525;

// The store's settings from the configuration text `text` (none: "store" is
// false); fails, naming the key, for a value out of range or of the wrong kind.
Result<std::optional<archive::StoreSettings>> storeSettingsFrom(const std::string& text);

// The same, read from json/config.json.
Result<std::optional<archive::StoreSettings>> readStoreSettings();

// How often the store is written at most: a kill loses less than a minute.
inline constexpr std::int64_t kMaxStoreFlushSeconds = 60;

// Flushes the store every settings.flushSeconds, for ever; spawned on the
// store's own thread (a pool of one), which waits for the timer and writes
// itself. Ends when that pool is stopped.
asio::awaitable<void> flushStorePeriodically(archive::Store& store);

} // namespace hostpulse
