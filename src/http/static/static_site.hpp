#pragma once
// The static site: serves the files below a root directory read-only, with
// directory listings, content types, conditional requests and byte ranges.
#include <cstdint>
#include <string>

#include "http/handler.hpp"

namespace hostpulse::staticsite {

// "." and "Website" joined with the system's separator.
extern const std::string websiteDir;

// Files, and parts of files, of at least this many bytes go from the file to
// the connection without passing through the process (the system's own file
// send); smaller ones are read and written, which costs fewer calls.
inline constexpr std::int64_t kDefaultZeroCopyMinBytes = std::int64_t{64} * 1024;

struct StaticSiteOptions {
    // 0 sends every file, and every range of one, the zero-copy way.
    std::int64_t zeroCopyMinBytes = kDefaultZeroCopyMinBytes;
};

// The handler for every path below `root`.
http::Handler StaticSiteHandler(std::string root, StaticSiteOptions options = {});

} // namespace hostpulse::staticsite
