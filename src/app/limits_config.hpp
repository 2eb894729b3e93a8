#pragma once
// The optional keys of json/config.json that put deadlines and limits on the
// server's connections. None set: no deadline and no limit, as without them.
#include <cstdint>
#include <optional>
#include <tuple>

#include "base/json/json.hpp"
#include "base/result.hpp"
#include "http/limits.hpp"

namespace hostpulse {

struct LimitOptions {
    std::optional<std::int64_t> HeaderTimeoutSeconds;
    std::optional<std::int64_t> IdleTimeoutSeconds;
    std::optional<std::int64_t> BodyTimeoutSeconds;
    std::optional<std::int64_t> MaxBodyBytes;
    std::optional<std::int64_t> MaxConnectionsPerClient;
};

constexpr auto jsonFields(const LimitOptions*) {
    return std::tuple{json::field("header_timeout_seconds", &LimitOptions::HeaderTimeoutSeconds),
                      json::field("idle_timeout_seconds", &LimitOptions::IdleTimeoutSeconds),
                      json::field("body_timeout_seconds", &LimitOptions::BodyTimeoutSeconds),
                      json::field("max_body_bytes", &LimitOptions::MaxBodyBytes),
                      json::field("max_connections_per_client", &LimitOptions::MaxConnectionsPerClient)};
}

// A deadline longer than a day is taken for a mistake rather than meant.
inline constexpr std::int64_t kMaxTimeoutSeconds = 86400;

// The connection limits in the configuration text `text`; fails, naming the
// key, for a value out of its range or of the wrong kind.
Result<http::ConnectionLimits> connectionLimitsFrom(const std::string& text);

// The same, read from json/config.json.
Result<http::ConnectionLimits> readConnectionLimits();

} // namespace hostpulse
