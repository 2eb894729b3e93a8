#pragma once
// The optional keys of json/config.json that say who may reach the service:
// listen_address, access_token_sha256 and history_writers. Absent, the service
// listens on every interface and lets everyone in and write, as always.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json/json.hpp"
#include "base/result.hpp"
#include "http/access/tokens.hpp"
#include "http/access/writers.hpp"

namespace hostpulse {

// The keys as the file holds them; null counts as absent.
struct AccessOptions {
    std::optional<std::string> ListenAddress;
    std::optional<std::vector<std::string>> AccessTokenSHA256;
    std::optional<std::string> HistoryWriters;
};

constexpr auto jsonFields(const AccessOptions*) {
    return std::tuple{json::field("listen_address", &AccessOptions::ListenAddress),
                      json::field("access_token_sha256", &AccessOptions::AccessTokenSHA256),
                      json::field("history_writers", &AccessOptions::HistoryWriters)};
}

// The keys, checked.
struct AccessSettings {
    std::string listenHost;                              // an IP literal; empty: every interface
    std::vector<http::access::TokenDigest> tokenDigests; // empty: no token needed
    http::access::Writers historyWriters = http::access::Writers::Any;
};

// Checks the keys; a failure names the key and what is wrong with its value
// (never a digest: a wrong one may be a token pasted by mistake).
Result<AccessSettings> checkAccessOptions(const AccessOptions& options);

// Reads the keys from json/config.json and checks them.
Result<AccessSettings> readAccessSettings();

} // namespace hostpulse
