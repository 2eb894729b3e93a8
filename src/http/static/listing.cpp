/*
 * Renders directory entries as preformatted HTML, one link to a line, passing each name through
 * two separate escapes: one for the URL in the href and one for the visible text.
 */
#include "http/static/listing.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace hostpulse::staticsite {

std::string formatListing(std::vector<ListingEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
    std::string out = "<pre>\n";
    for (const ListingEntry& e : entries) {
        std::string name = e.name;
        // Added after sorting, so the order rests on the bare names: directory "a" comes before
        // "a.txt", although "a/" would sort after it.
        if (e.isDirectory) name += '/';
        std::string href = text::escapeURLPath(name);
        // A first segment with ":" would read as a URL scheme ("javascript:...");
        // "./" keeps the link relative.
        if (href.substr(0, href.find('/')).find(':') != std::string::npos) href.insert(0, "./");
        out += "<a href=\"";
        out += href;
        out += "\">";
        out += text::escapeHTML(name);
        out += "</a>\n";
    }
    out += "</pre>\n";
    return out;
}

} // namespace hostpulse::staticsite
