/*
 * Stores header fields under one canonical spelling, so that lookups and changes ignore the case
 * of ordinary names, while a repeated field keeps its values in the order they were added. Code
 * that reaches into fields directly must use the spelling canonicalHeaderName gives.
 */
#include "shell/http/headers.hpp"

#include "shell/http/syntax.hpp"

namespace hostpulse::http {

// "content-TYPE" becomes "Content-Type"; a name with a non-token character, such as a blank, comes
// back unchanged.
std::string canonicalHeaderName(std::string_view name) {
    for (char c : name) {
        if (!isTokenChar(c)) return std::string(name);
    }
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        upper = c == '-';
    }
    return out;
}

std::string Headers::get(std::string_view name) const {
    // An absent field and an empty first value both give ""; has tells them apart.
    const auto* v = values(name);
    return v != nullptr && !v->empty() ? v->front() : std::string();
}

bool Headers::has(std::string_view name) const { return values(name) != nullptr; }

const std::vector<std::string>* Headers::values(std::string_view name) const {
    auto it = fields.find(canonicalHeaderName(name));
    return it == fields.end() ? nullptr : &it->second;
}

void Headers::set(std::string_view name, std::string value) {
    fields[canonicalHeaderName(name)] = {std::move(value)};
}

void Headers::add(std::string_view name, std::string value) {
    fields[canonicalHeaderName(name)].push_back(std::move(value));
}

void Headers::remove(std::string_view name) { fields.erase(canonicalHeaderName(name)); }

// Compares whole list items, ignoring case: "keep-alive, Upgrade" holds "upgrade" but not "keep".
bool hasToken(std::string_view value, std::string_view token) {
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view part = trimBlanks(value.substr(pos, comma - pos));
        if (equalsIgnoreCase(part, token)) return true;
        pos = comma + 1;
    }
    return false;
}

} // namespace hostpulse::http
