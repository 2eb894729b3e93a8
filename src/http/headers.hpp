#pragma once
// Header fields of a request or a response, keyed by canonical name
// ("content-type" -> "Content-Type"). Iteration is in byte order of the names,
// which is the order in which a response puts the handler's headers on the wire.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hostpulse::http {

// The canonical form of a header name: the first letter and every letter after
// "-" in upper case, the others in lower case. A name holding a byte that is not
// a token character is returned unchanged.
std::string canonicalHeaderName(std::string_view name);

struct Headers {
    // std::less<> finds a name given as a string_view without building a string.
    std::map<std::string, std::vector<std::string>, std::less<>> fields;

    // The first value of the field, or "" when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    const std::vector<std::string>* values(std::string_view name) const;
    void set(std::string_view name, std::string value);
    void add(std::string_view name, std::string value);
    void remove(std::string_view name);
};

// True when the comma-separated list of `value` holds `token` (letter case aside).
bool hasToken(std::string_view value, std::string_view token);

} // namespace hostpulse::http
