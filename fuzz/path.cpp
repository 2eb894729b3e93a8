// Path cleaning and the mapping of a cleaned name onto the site's folder: the
// result never leaves the folder, whatever the request path.
#include <string>

#include "check.hpp"
#include "http/clean_path.hpp"
#include "http/static/path_mapping.hpp"

using namespace hostpulse;

namespace {

void checkClean(const std::string& c) {
    FUZZ_CHECK(!c.empty() && c.front() == '/');
    FUZZ_CHECK(c == "/" || c.back() != '/');
    FUZZ_CHECK(c.find("//") == std::string::npos);
    // The slash added at the end lets one search also catch a dot element in last place: "/a/.."
    // becomes "/a/../", which holds "/../".
    const std::string slashed = c + "/";
    FUZZ_CHECK(slashed.find("/./") == std::string::npos);
    FUZZ_CHECK(slashed.find("/../") == std::string::npos);
}

void checkMapped(std::string_view root, std::string_view name, char separator) {
    const std::optional<std::string> mapped = staticsite::mapPath(root, name, separator);
    // A refused name is a valid outcome; only a name that was mapped has to meet the rules below.
    if (!mapped) return;
    FUZZ_CHECK(mapped->starts_with(root));
    // The view points into `mapped`, and substr would throw if the result were shorter than the
    // root, hence the prefix check before it.
    std::string_view rest = std::string_view(*mapped).substr(root.size());
    FUZZ_CHECK(rest.find('\0') == std::string_view::npos);
    FUZZ_CHECK(rest.find(':') == std::string_view::npos);
    FUZZ_CHECK(rest.find('\\') == std::string_view::npos || separator == '\\');
    // Every element below the root is a plain name.
    while (!rest.empty()) {
        FUZZ_CHECK(rest.front() == separator);
        rest.remove_prefix(1);
        const std::size_t next = rest.find(separator);
        const std::string_view element = rest.substr(0, next);
        FUZZ_CHECK(!element.empty() && element != "." && element != "..");
        FUZZ_CHECK(!staticsite::isDeviceName(element));
        // The separator stays at the front of `rest` for the check at the top of the loop, so
        // "/a/b" is walked as "/a/b", "/b" and then empty. A trailing separator would leave an
        // empty element and fail.
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = asText(data, size);
    const std::string elements = http::cleanPathElements(in);
    checkClean(elements);
    FUZZ_CHECK(http::cleanPathElements(elements) == elements);
    const std::string withSlash = http::cleanPath(in);
    FUZZ_CHECK(http::cleanPathElements(withSlash) == elements);
    // The two forms may differ by one trailing slash and nothing else.
    FUZZ_CHECK(withSlash == elements || withSlash == elements + "/");

    checkMapped("Website", elements, '/');
    checkMapped("Website", elements, '\\');
    (void)staticsite::mapPath("Website", in, '/'); // uncleaned: refused or mapped, never a crash
    return 0;
}
