/*
 * Decides from a request's headers whether a file is sent, reported as unchanged or refused, and
 * whether its Range header counts. evaluateConditions returns at the first outcome other than
 * Proceed, so If-Range is read only for a request that goes ahead. A tag header with a value shuts
 * out its date counterpart, even when no tag matches.
 */
#include "http/static/conditions.hpp"

#include "base/http_date_parse.hpp"
#include "http/syntax.hpp"

namespace hostpulse::staticsite {
namespace {

// Length of the entity tag (W/"..." or "...") at the start of `s`, 0 if none.
std::size_t entityTagLength(std::string_view s) {
    // For W/"ab" the scan starts at the quote at index 2, meets the closing quote at index 5 and
    // returns 6.
    std::size_t i = 0;
    if (s.starts_with("W/")) i = 2;
    if (i >= s.size() || s[i] != '"') return 0;
    for (++i; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') return i + 1;
        // Spaces, control bytes and 0x7F cannot stand in a tag; one of them makes the whole tag
        // invalid.
        if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return 0;
    }
    return 0;
}

// Whether a comma-separated list of entity tags holds "*". Reading stops at
// the first element that is not an entity tag.
bool tagListHoldsStar(std::string_view list) {
    // Each pass drops a comma or a whole tag, so the loop ends. In "a", * the tag goes first, then
    // the comma, then the star is found; a star between quotes goes with its tag.
    for (;;) {
        list = http::trimBlanks(list);
        if (list.empty()) return false;
        if (list.front() == ',') {
            list.remove_prefix(1);
            continue;
        }
        if (list.front() == '*') return true;
        const std::size_t n = entityTagLength(list);
        if (n == 0) return false;
        list.remove_prefix(n);
    }
}

bool isGetOrHead(std::string_view method) { return method == "GET" || method == "HEAD"; }

std::optional<std::int64_t> headerDate(const http::Headers& h, std::string_view name) {
    const std::string v = h.get(name);
    if (v.empty()) return std::nullopt;
    return parseHTTPDate(v);
}

// Whether the Range header still applies after If-Range.
bool ifRangePasses(const http::Headers& h, std::string_view method, std::optional<std::int64_t> modTime) {
    if (!isGetOrHead(method)) return true;
    const std::string v = h.get("If-Range");
    if (v.empty()) return true;
    if (entityTagLength(v) > 0) return false; // no tag of ours can match
    if (!modTime) return false;
    const auto date = parseHTTPDate(v);
    // The dates must be equal: a file older than the given date is also a different one.
    return date && *date == *modTime;
}

} // namespace

bool notModifiedSince(const http::Headers& h, std::string_view method, std::optional<std::int64_t> modTime) {
    if (!isGetOrHead(method) || !modTime) return false;
    const auto date = headerDate(h, "If-Modified-Since");
    // Equal times count as unchanged: with a date of 100, a file from 100 gives true and one from
    // 101 gives false.
    return date && *modTime <= *date;
}

ConditionResult evaluateConditions(const http::Headers& h, std::string_view method,
                                   std::optional<std::int64_t> modTime) {
    ConditionResult r;
    const std::string ifMatch = h.get("If-Match");
    if (!ifMatch.empty()) {
        if (!tagListHoldsStar(ifMatch)) r.outcome = Precondition::Failed;
    } else if (modTime) {
        const auto date = headerDate(h, "If-Unmodified-Since");
        if (date && *modTime > *date) r.outcome = Precondition::Failed;
    }
    if (r.outcome != Precondition::Proceed) return r;

    const std::string ifNoneMatch = h.get("If-None-Match");
    if (!ifNoneMatch.empty()) {
        if (tagListHoldsStar(ifNoneMatch)) {
            // A star matches whatever exists, so a reader is told its copy still holds, while
            // other methods are refused.
            r.outcome = isGetOrHead(method) ? Precondition::NotModified : Precondition::Failed;
        }
    } else if (notModifiedSince(h, method, modTime)) {
        r.outcome = Precondition::NotModified;
    }
    if (r.outcome != Precondition::Proceed) return r;

    r.useRange = ifRangePasses(h, method, modTime);
    return r;
}

} // namespace hostpulse::staticsite
