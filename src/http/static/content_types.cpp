/*
 * Finds the Content-Type value for a file extension. The table starts from the built-in list, and
 * the system's registered types are then laid over it once they pass the media type parser.
 * Lookups try the extension as spelled, then in lower case. extensionOf returns its result with
 * the leading dot, which is the form of the table's keys.
 */
#include "http/static/content_types.hpp"

#include "os/content_types.hpp"

namespace hostpulse::staticsite {
namespace {

constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII letters change, whatever the locale; bytes of UTF-8 sequences pass through as
        // they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
    }
}

std::size_t tokenLength(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isTokenChar(s[i])) ++i;
    return i;
}

void skipSpaces(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// A quoted string at the start of `s`; consumes it.
bool quotedString(std::string_view& s) {
    if (s.empty() || s.front() != '"') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        // A backslash takes the next byte with it, so an escaped quote does not end the string. If
        // the closing quote is absent, `s` is left as it was.
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
    }
    return false;
}

// A later call replaces an earlier one. Registering .JS after .js changes the lower-case entry for
// both, while the exact map keeps the two spellings apart. `type` is copied into the first map and
// moved into the second, so the order of the two lines matters.
void setType(ContentTypeTable& t, std::string_view ext, std::string type) {
    t.lower[toLower(ext)] = type;
    t.exact[std::string(ext)] = std::move(type);
}

// Checks the form "type/subtype *(; name=value)" and counts charset parameters.
bool parseMediaType(std::string_view s, bool& hasCharset) {
    hasCharset = false;
    skipSpaces(s);
    std::size_t n = tokenLength(s);
    // The size test comes before s[n], since the token may reach the end of the text.
    if (n == 0 || n >= s.size() || s[n] != '/') return false;
    s.remove_prefix(n + 1);
    n = tokenLength(s);
    if (n == 0) return false;
    s.remove_prefix(n);
    // Each pass reads one parameter. After text/html, the rest "; charset=utf-8" loses its
    // semicolon, space, name and equals sign, then its value, and the next pass returns true on
    // empty text. A trailing semicolon fails, because a name must follow it.
    for (;;) {
        skipSpaces(s);
        if (s.empty()) return true;
        if (s.front() != ';') return false;
        s.remove_prefix(1);
        skipSpaces(s);
        n = tokenLength(s);
        if (n == 0 || n >= s.size() || s[n] != '=') return false;
        if (toLower(s.substr(0, n)) == "charset") hasCharset = true;
        s.remove_prefix(n + 1);
        n = tokenLength(s);
        // The value is a token or a quoted string; an empty one is neither and fails.
        if (n > 0) {
            s.remove_prefix(n);
        } else if (!quotedString(s)) {
            return false;
        }
    }
}

} // namespace

bool isValidMediaType(std::string_view s) {
    bool hasCharset = false;
    return parseMediaType(s, hasCharset);
}

ContentTypeTable buildContentTypeTable(const std::vector<std::pair<std::string, std::string>>& registered) {
    ContentTypeTable t;
    for (const auto& [ext, type] : kBuiltIn) setType(t, ext, std::string(type));
    for (const auto& [ext, type] : registered) {
        // A lone dot or an extension without its dot is passed over.
        if (ext.size() < 2 || ext.front() != '.') continue;
        // Some systems register plain text for scripts, which browsers refuse to run.
        if (ext == ".js" && (type == "text/plain" || type == "text/plain; charset=utf-8")) continue;
        bool hasCharset = false;
        // Skipping a malformed type leaves any built-in entry for that extension in force.
        if (!parseMediaType(type, hasCharset)) continue;
        std::string value = type;
        // So text/plain becomes text/plain; charset=utf-8, while a type that names its own charset
        // keeps it.
        if (value.starts_with("text/") && !hasCharset) value += "; charset=utf-8";
        setType(t, ext, std::move(value));
    }
    return t;
}

std::optional<std::string> lookupContentType(const ContentTypeTable& table, std::string_view ext) {
    if (ext.empty()) return std::nullopt;
    // The exact spelling goes first, so extensions differing only in case can have their own
    // types; .HTML, if not registered, falls through to .html.
    if (auto it = table.exact.find(ext); it != table.exact.end()) return it->second;
    if (auto it = table.lower.find(toLower(ext)); it != table.lower.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> typeByExtension(std::string_view ext) {
    // Built once, by the first caller; concurrent callers wait for it.
    static const ContentTypeTable table = buildContentTypeTable(os::registeredContentTypes());
    return lookupContentType(table, ext);
}

// a.tar.gz gives .gz, and .profile is returned whole. The result points into `name`, so it must
// not outlive that text.
std::string_view extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

} // namespace hostpulse::staticsite
