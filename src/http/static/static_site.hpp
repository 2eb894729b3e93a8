#pragma once
// The static site: serves the files below a root directory read-only, with
// directory listings, content types, conditional requests and byte ranges.
#include <string>

#include "http/handler.hpp"

namespace hostpulse::staticsite {

// "." and "Website" joined with the system's separator.
extern const std::string websiteDir;

// The handler for every path below `root`.
http::Handler StaticSiteHandler(std::string root);

} // namespace hostpulse::staticsite
