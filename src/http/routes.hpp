#pragma once
// The route table: exact patterns, and subtree patterns (ending in "/") that
// match every path beginning with them, longest first.
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "http/handler.hpp"
#include "http/request_counts.hpp"

namespace hostpulse::http {

// Looks at every request before the rest of dispatch (an access check):
// returns true to let it through, or answers it itself and returns false.
using Gate = std::function<asio::awaitable<bool>(ResponseWriter&, const Request&)>;

struct RouteTable {
    mutable std::shared_mutex lock;
    std::map<std::string, Handler, std::less<>> entries;
    std::vector<std::string> subtrees; // subtree patterns, longest first
    // Responses by the pattern that took the request, one entry per pattern;
    // requests no pattern took (redirects, "*", not found, unreadable heads)
    // are counted together, so a client's paths never grow the table.
    mutable std::map<std::string, StatusClassCounts, std::less<>> requests;
    mutable StatusClassCounts unrouted;
    // Unset (the default): every request goes on to the routes.
    Gate gate;
};

// Adds an entry; refuses an empty pattern, a missing handler and a duplicate.
Status registerRoute(RouteTable& table, std::string pattern, Handler handler);

// The handler for a path: the exact entry, else the longest subtree prefix.
const Handler* lookupRoute(const RouteTable& table, std::string_view path);

// Dispatches one parsed request: the gate, if set, then the "*" target, path cleaning and its
// redirect, the lookup, and the not-found reply. When `counted` is given it is
// pointed at the counts of the pattern that took the request, if one did.
asio::awaitable<void> dispatch(const RouteTable& table, ResponseWriter& w, Request& r,
                               StatusClassCounts** counted = nullptr);

} // namespace hostpulse::http
