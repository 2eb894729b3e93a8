#pragma once
// What an installer does to the files beside the executable: --configure
// writes the values given at install into json/config.json, --remove-data
// removes what the service wrote (asked for at uninstall), --stop-service
// waits until the service no longer holds them. The first two work in the
// executable's folder whatever the working directory, and no value given can
// name a path or a program: each is checked for its key before anything is written.
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse {

// The template json/config.json starts from when there is none yet.
inline constexpr const char* kDefaultConfigPath = "json/config.default.json";

// The name the installer registers the service under.
inline constexpr const char* kServiceName = "hostpulse";

// How long --stop-service waits for the service to stop and its process to end.
inline constexpr std::chrono::seconds kStopServiceLimit{30};

// The Internet shortcut to the dashboard an installer ships; --configure points
// it at the configured port and address when it is there.
inline constexpr const char* kDashboardShortcutPath = "dashboard.url";

// One KEY=VALUE argument of --configure, as the key of json/config.json and
// its value in JSON.
struct ConfigSetting {
    std::string key;
    std::string valueJson;
};

// Checks the arguments of --configure: PORT=1..65535, LISTEN_ADDRESS=an IPv4 or
// IPv6 literal, TOKEN_SHA256=one or more SHA-256 digests (64 hex digits,
// separated by commas). An empty value leaves its key as it is.
Result<std::vector<ConfigSetting>> parseConfigSettings(std::span<char* const> arguments);

// The configuration text with the settings applied (other keys and their
// values kept), checked as the service will read it.
Result<std::string> applyConfigSettings(std::string_view configText, const std::vector<ConfigSetting>& settings);

// The Internet shortcut's text for the configuration `configText`.
Result<std::string> dashboardShortcut(std::string_view configText);

// `hostpulse --configure KEY=VALUE...`: the exit status (0, 1 for a file that
// cannot be read or written, 2 for a bad argument), errors on standard error.
int runConfigure(std::span<char* const> arguments);

// `hostpulse --remove-data`: removes json/config.json, the history file, the
// store of readings (readings.db*) and the service's log (hostpulse.log*).
int runRemoveData();

// `hostpulse --stop-service [NAME]`: stops the service NAME (kServiceName when
// none is given) and waits, at most kStopServiceLimit, until it has stopped and
// no other process runs this program's file, so that the file and the data
// beside it can be removed or replaced. The exit status: 0 (also when there is
// no such service), 1 with the reason on standard error.
int runStopService(const std::string& name);

} // namespace hostpulse
