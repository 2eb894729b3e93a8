#pragma once
// The content-type table of the static site, keyed by file extension.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostpulse::staticsite {

struct ContentTypeTable {
    std::map<std::string, std::string, std::less<>> exact; // extension as registered
    std::map<std::string, std::string, std::less<>> lower; // extension in lower case
};

// The built-in entries, completed by `registered` (extension, type), which take
// precedence. A registered value is skipped when it is not a valid media type,
// and for ".js" when it is plain text; a "text/" type without a charset gets
// "; charset=utf-8".
ContentTypeTable buildContentTypeTable(const std::vector<std::pair<std::string, std::string>>& registered);

// The type for an extension (with its dot): as written, then in lower case.
std::optional<std::string> lookupContentType(const ContentTypeTable& table, std::string_view ext);

// The process's table, built from the system's registered types at first use.
std::optional<std::string> typeByExtension(std::string_view ext);

// The extension of a file name: from its last "." on, or "" when it has none.
std::string_view extensionOf(std::string_view name);

// True when `s` is "type/subtype" followed by any "; name=value" parameters.
bool isValidMediaType(std::string_view s);

} // namespace hostpulse::staticsite
