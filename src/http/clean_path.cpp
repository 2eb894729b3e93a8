/*
 * Builds the result in one string that ends in "/" after each element, so a ".." can cut the last
 * element off its end.
 */
#include "http/clean_path.hpp"

namespace hostpulse::http {

std::string cleanPathElements(std::string_view path) {
    std::string out = "/";
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view elem = path.substr(i, end - i);
        i = end;
        if (elem.empty() || elem == ".") continue;
        if (elem == "..") {
            // From "/a/b/" the pop leaves "/a/b" and the erase from index 3 leaves "/a/"; a bare
            // "/" has nothing to remove.
            if (out.size() > 1) {
                out.pop_back(); // the "/" after the previous element
                out.erase(out.rfind('/') + 1);
            }
            continue;
        }
        out.append(elem);
        out.push_back('/');
    }
    if (out.size() > 1) out.pop_back();
    return out;
}

std::string cleanPath(std::string_view path) {
    std::string out = cleanPathElements(path);
    if (!path.empty() && path.back() == '/' && out != "/") out.push_back('/');
    return out;
}

} // namespace hostpulse::http
