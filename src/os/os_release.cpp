/*
 * Looks up one key in os-release text, walking it line by line as views and copying only a
 * matching line's value, through unquote.
 */
#include "os/os_release.hpp"

namespace hostpulse::os {
namespace {

// Undoes the quoting of one value: "..." and unquoted text take backslash
// escapes, '...' is literal. Nothing for an unterminated quote.
std::optional<std::string> unquote(std::string_view raw) {
    std::string out;
    char quote = 0;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
        quote = raw.front();
        // A lone quote is both first and last character, so the size check must reject it before
        // the substr.
        if (raw.size() < 2 || raw.back() != quote) return std::nullopt;
        raw = raw.substr(1, raw.size() - 2);
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && quote != '\'' && i + 1 < raw.size()) ++i;
        out += raw[i];
    }
    return out;
}

} // namespace

std::optional<std::string> findOsReleaseValue(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
        // A later line with an unterminated quote leaves an earlier good value standing.
        if (auto value = unquote(line.substr(eq + 1))) found = std::move(value);
    }
    return found;
}

} // namespace hostpulse::os
