#pragma once
// The conditional-request headers of a file request, evaluated in their
// standard order: If-Match, If-Unmodified-Since, If-None-Match,
// If-Modified-Since, then If-Range. A served file has no entity tag, so only
// "*" can match a tag list. Times are whole seconds; a file without a usable
// modification time has `modTime` empty and the date conditions do not apply.
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/headers.hpp"

namespace hostpulse::staticsite {

enum class Precondition { Proceed, NotModified, Failed };

struct ConditionResult {
    Precondition outcome = Precondition::Proceed;
    bool useRange = true; // false when If-Range says the Range header is stale
};

ConditionResult evaluateConditions(const http::Headers& h, std::string_view method,
                                   std::optional<std::int64_t> modTime);

// If-Modified-Since alone (GET and HEAD only): true when the resource has not
// changed since the given date.
bool notModifiedSince(const http::Headers& h, std::string_view method, std::optional<std::int64_t> modTime);

} // namespace hostpulse::staticsite
