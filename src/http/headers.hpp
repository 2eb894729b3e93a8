#pragma once
// Header fields of a request or a response, keyed by canonical name
// ("content-type" -> "Content-Type"). Iteration is in byte order of the names,
// each name's values in the order they were added, which is the order in which
// a response puts the handler's headers on the wire.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hostpulse::http {

// The canonical form of a header name: the first letter and every letter after
// "-" in upper case, the others in lower case. A name holding a byte that is not
// a token character is returned unchanged.
std::string canonicalHeaderName(std::string_view name);

// One value of a field; a field given twice is two of these, side by side.
struct HeaderField {
    std::string name;
    std::string value;
};

struct Headers {
    // Sorted by name, stable for the values of one name: one allocation for the
    // whole set rather than one or two per field.
    std::vector<HeaderField> fields;

    // The first value of the field, or "" when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const { return !values(name).empty(); }
    // Every value of the field, in the order added (empty when absent).
    std::span<const HeaderField> values(std::string_view name) const;
    void set(std::string_view name, std::string value);
    void add(std::string_view name, std::string value);
    void remove(std::string_view name);

    // Puts fields appended straight to `fields` (canonical names, in the order
    // received) in order: the parser's way to take a head of many fields in
    // n log n rather than one insertion each.
    void sortByName();
};

// True when the comma-separated list of `value` holds `token` (letter case aside).
bool hasToken(std::string_view value, std::string_view token);

} // namespace hostpulse::http
