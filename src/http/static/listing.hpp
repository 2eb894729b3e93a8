#pragma once
// The HTML listing of a directory without an index page.
#include <string>
#include <vector>

namespace hostpulse::staticsite {

struct ListingEntry {
    std::string name;
    bool isDirectory = false;
};

// "<pre>\n", one link line per entry in byte order of the names (directories
// with a trailing "/"), then "</pre>\n".
std::string formatListing(std::vector<ListingEntry> entries);

} // namespace hostpulse::staticsite
