#pragma once
// GET /version: the version this build carries and the platform it was built
// for, as the dashboard's footer shows them.
#include <string>
#include <tuple>

#include "base/json/json.hpp"
#include "http/handler.hpp"

namespace hostpulse {

struct VersionInfo {
    std::string version; // from VERSION at the top of the tree
    std::string target;  // "windows-x64" or "linux-x64"
};

constexpr auto jsonFields(const VersionInfo*) {
    return std::tuple{json::field("version", &VersionInfo::version), json::field("target", &VersionInfo::target)};
}

// {"version":"…","target":"…"} and a line feed, as application/json, for any method.
http::Handler versionHandler();

} // namespace hostpulse
