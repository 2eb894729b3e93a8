#pragma once
#include <string>
#include <string_view>

namespace hostpulse::http {

// Lexical cleaning of a URL path: "" becomes "/", a missing leading "/" is
// added, repeated slashes become one, "." elements go, each ".." removes itself
// and the element before it, a ".." at the root is dropped. The result never
// ends in "/" unless it is "/".
std::string cleanPathElements(std::string_view path);

// As above, but a trailing "/" of the input is put back (unless the result is "/").
std::string cleanPath(std::string_view path);

} // namespace hostpulse::http
