#pragma once
// The service's configuration, json/config.json.
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json/json.hpp"
#include "base/result.hpp"
#include "http/static/static_site.hpp"

namespace hostpulse {

struct Config {
    std::int64_t ServerPort = 0;
    std::int64_t UpdateIntervalSeconds = 0;
    std::int64_t TickerIntervalSeconds = 0;
};

constexpr auto jsonFields(const Config*) {
    return std::tuple{json::field("port", &Config::ServerPort),
                      json::field("update_interval_seconds", &Config::UpdateIntervalSeconds),
                      json::field("save_history_seconds", &Config::TickerIntervalSeconds)};
}

// Optional keys of json/config.json beyond those above, read once at start.
struct HistoryOptions {
    std::int64_t HistoryMaxSamples = 0; // 0 or absent: the history is not bounded
};

constexpr auto jsonFields(const HistoryOptions*) {
    return std::tuple{json::field("history_max_samples", &HistoryOptions::HistoryMaxSamples)};
}

struct ReadingsOptions {
    std::int64_t ReadingsStepSeconds = 2; // absent: 2
    bool ReadingsLog = false;             // absent: the readings' notes stay out of the log
};

constexpr auto jsonFields(const ReadingsOptions*) {
    return std::tuple{json::field("readings_step_seconds", &ReadingsOptions::ReadingsStepSeconds),
                      json::field("readings_log", &ReadingsOptions::ReadingsLog)};
}

struct ServiceLogOptions {
    std::int64_t ServiceLogMaxBytes = 10485760; // absent: 10 MiB
};

constexpr auto jsonFields(const ServiceLogOptions*) {
    return std::tuple{json::field("service_log_max_bytes", &ServiceLogOptions::ServiceLogMaxBytes)};
}

struct StaticSiteConfig {
    std::int64_t StaticZeroCopyMinBytes = staticsite::kDefaultZeroCopyMinBytes; // absent: 64 KiB
};

constexpr auto jsonFields(const StaticSiteConfig*) {
    return std::tuple{json::field("static_zero_copy_min_bytes", &StaticSiteConfig::StaticZeroCopyMinBytes)};
}

// The wider readings' step when readings_step_seconds is absent or unusable.
inline constexpr std::int64_t kDefaultReadingsStepSeconds = 2;

inline constexpr const char* kConfigPath = "json/config.json";

// Reads json/config.json into a fresh Config.
Result<Config> readConfig();

// "history_max_samples" from json/config.json: 0 when absent; fails for a
// value that is not a whole number of samples, 0 or more.
Result<std::int64_t> readHistoryMaxSamples();

// "readings_step_seconds" from json/config.json: 2 when absent; fails for a
// value that is not a whole number of seconds from 1 to 3600.
Result<std::int64_t> readReadingsStepSeconds();

// "service_log_max_bytes" from json/config.json: the size past which a
// service's log file is set aside; 10 MiB when absent; fails for a value that
// is not a whole number of bytes, 1 or more.
Result<std::int64_t> readServiceLogMaxBytes();

// "static_zero_copy_min_bytes" from json/config.json: the size from which a
// static file (or a range of one) goes from the file to the connection without
// a copy; 64 KiB when absent; fails for a value that is not a whole number of
// bytes, 0 or more.
Result<std::int64_t> readStaticZeroCopyMinBytes();

// "readings_log" from json/config.json: whether the wider readings' notes (a
// facility not available, once per kind, and its recovery) go to the log.
// False when absent or unreadable, so that the log of the checked-in
// configuration is as it always was.
bool readReadingsLog();

// The console line for a configuration that cannot be read.
std::string configFailureLine(const std::string& error);

// The console line for an optional key whose value the service cannot use
// (the file itself was read).
std::string configValueFailureLine(const std::string& error);

// update_interval_seconds from the file as it is now; a failure is reported on
// the console with the line above, as at start-up.
Result<std::int64_t> readUpdateIntervalSeconds();

} // namespace hostpulse
