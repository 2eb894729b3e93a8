#include "http/headers.hpp"

#include "http/syntax.hpp"

namespace hostpulse::http {
namespace {

// Whether canonicalHeaderName(name) would return `name` itself, so lookups can
// use it as it is (the names in the code are all written this way).
bool isCanonical(std::string_view name) {
    bool same = true;
    bool upper = true;
    for (char c : name) {
        if (!isTokenChar(c)) return true; // such a name is kept unchanged
        if ((upper && c >= 'a' && c <= 'z') || (!upper && c >= 'A' && c <= 'Z')) same = false;
        upper = c == '-';
    }
    return same;
}

// The values of a field by its canonical name, created empty when absent.
std::vector<std::string>& slot(decltype(Headers::fields)& fields, std::string_view canonicalName) {
    auto it = fields.lower_bound(canonicalName);
    if (it == fields.end() || it->first != canonicalName) {
        it = fields.emplace_hint(it, std::string(canonicalName), std::vector<std::string>{});
    }
    return it->second;
}

} // namespace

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
    const auto* v = values(name);
    return v != nullptr && !v->empty() ? v->front() : std::string();
}

bool Headers::has(std::string_view name) const { return values(name) != nullptr; }

const std::vector<std::string>* Headers::values(std::string_view name) const {
    auto it = isCanonical(name) ? fields.find(name) : fields.find(canonicalHeaderName(name));
    return it == fields.end() ? nullptr : &it->second;
}

void Headers::set(std::string_view name, std::string value) {
    std::vector<std::string>& vs = isCanonical(name) ? slot(fields, name) : slot(fields, canonicalHeaderName(name));
    vs.clear();
    vs.push_back(std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
    (isCanonical(name) ? slot(fields, name) : slot(fields, canonicalHeaderName(name))).push_back(std::move(value));
}

void Headers::remove(std::string_view name) {
    auto it = isCanonical(name) ? fields.find(name) : fields.find(canonicalHeaderName(name));
    if (it != fields.end()) fields.erase(it);
}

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
