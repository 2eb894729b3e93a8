/*
 * Turns configuration text into connection limits in two stages: the JSON reader fills a struct of
 * optional integers, then each value is checked against its range and copied over the default it
 * replaces. The first value that fails ends the work with its message, so a caller gets either a
 * full set of limits or an error. Reading the file is a thin step in front of the same parsing.
 */
#include "app/limits_config.hpp"

#include <chrono>
#include <string>

#include "app/config.hpp"
#include "os/file_io.hpp"

namespace hostpulse {
namespace {

// A deadline in whole seconds, 1 to a day; absent: none.
Status readTimeout(const char* key, const std::optional<std::int64_t>& seconds, std::chrono::milliseconds& into) {
    // An absent key leaves `into` untouched, so the default in http::ConnectionLimits stands.
    if (!seconds) return Status::ok();
    if (*seconds < 1 || *seconds > kMaxTimeoutSeconds) {
        return Status::fail(std::string(key) + " is " + std::to_string(*seconds) +
                            ", not a number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds));
    }
    // At most 86400 s becomes 86400000 ms here, so the range check above also keeps this
    // conversion from overflowing.
    into = std::chrono::seconds(*seconds);
    return Status::ok();
}

// A count of 1 or more; absent: no limit.
Status readCount(const char* key, const char* unit, const std::optional<std::int64_t>& value, std::int64_t& into) {
    if (!value) return Status::ok();
    if (*value < 1)
        return Status::fail(std::string(key) + " is " + std::to_string(*value) + ", not a number of " + unit +
                            ", 1 or more");
    into = *value;
    return Status::ok();
}

} // namespace

Result<http::ConnectionLimits> connectionLimitsFrom(const std::string& text) {
    LimitOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    http::ConnectionLimits limits;
    HOSTPULSE_TRY(readTimeout("header_timeout_seconds", options.HeaderTimeoutSeconds, limits.headerTimeout));
    HOSTPULSE_TRY(readTimeout("idle_timeout_seconds", options.IdleTimeoutSeconds, limits.idleTimeout));
    HOSTPULSE_TRY(readTimeout("body_timeout_seconds", options.BodyTimeoutSeconds, limits.bodyTimeout));
    HOSTPULSE_TRY(readCount("max_body_bytes", "bytes", options.MaxBodyBytes, limits.maxBodyBytes));
    HOSTPULSE_TRY(readCount("max_connections_per_client", "connections", options.MaxConnectionsPerClient,
                            limits.maxConnectionsPerClient));
    return Result<http::ConnectionLimits>::of(limits);
}

Result<http::ConnectionLimits> readConnectionLimits() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    return connectionLimitsFrom(text);
}

} // namespace hostpulse
