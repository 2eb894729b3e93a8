#include "http/headers.hpp"

#include <algorithm>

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

// The first field of `name` (or where it would go) and the end of its values.
struct Span {
    std::vector<HeaderField>::const_iterator first, last;
};

struct ByName {
    bool operator()(const HeaderField& f, std::string_view name) const { return f.name < name; }
    bool operator()(std::string_view name, const HeaderField& f) const { return name < f.name; }
};

Span equalRange(const std::vector<HeaderField>& fields, std::string_view canonicalName) {
    const auto [first, last] = std::equal_range(fields.begin(), fields.end(), canonicalName, ByName{});
    return {first, last};
}

// A response's fields fit without growing the set.
constexpr std::size_t kFirstCapacity = 8;

// `name` in canonical form, built only when it is not already.
struct CanonicalName {
    explicit CanonicalName(std::string_view name) {
        if (isCanonical(name)) {
            view = name;
        } else {
            built = canonicalHeaderName(name);
            view = built;
        }
    }
    std::string built;
    std::string_view view;
};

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
    const auto vs = values(name);
    return vs.empty() ? std::string() : vs.front().value;
}

std::span<const HeaderField> Headers::values(std::string_view name) const {
    const CanonicalName canonical(name);
    const Span r = equalRange(fields, canonical.view);
    return {r.first, r.last};
}

void Headers::set(std::string_view name, std::string value) {
    const CanonicalName canonical(name);
    if (fields.capacity() == 0) fields.reserve(kFirstCapacity); // before any iterator is taken
    const Span r = equalRange(fields, canonical.view);
    if (r.first != r.last) {
        auto at = fields.begin() + (r.first - fields.cbegin());
        at->value = std::move(value);
        fields.erase(at + 1, fields.begin() + (r.last - fields.cbegin()));
        return;
    }
    fields.insert(r.first, HeaderField{std::string(canonical.view), std::move(value)});
}

void Headers::add(std::string_view name, std::string value) {
    const CanonicalName canonical(name);
    if (fields.capacity() == 0) fields.reserve(kFirstCapacity); // before any iterator is taken
    const Span r = equalRange(fields, canonical.view);
    fields.insert(r.last, HeaderField{std::string(canonical.view), std::move(value)});
}

void Headers::sortByName() {
    std::stable_sort(fields.begin(), fields.end(),
                     [](const HeaderField& a, const HeaderField& b) { return a.name < b.name; });
}

void Headers::remove(std::string_view name) {
    const CanonicalName canonical(name);
    const Span r = equalRange(fields, canonical.view);
    fields.erase(r.first, r.last);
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
