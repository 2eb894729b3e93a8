/*
 * Fills the route table and sends each request to the handler whose pattern fits its path.
 * Registration keeps the exact entries, the ordered subtree list and the counters in step under
 * one exclusive lock. Dispatch runs the gate first, then settles "*" targets and unclean paths,
 * and only then looks up a handler.
 */
#include "http/routes.hpp"

#include <algorithm>
#include <mutex>

#include "base/text.hpp"
#include "http/clean_path.hpp"

namespace hostpulse::http {

Status registerRoute(RouteTable& table, std::string pattern, Handler handler) {
    if (pattern.empty()) return Status::fail("http: invalid pattern");
    if (!handler) return Status::fail("http: nil handler");
    std::unique_lock lock(table.lock);
    if (table.entries.count(pattern) != 0) return Status::fail("http: multiple registrations for " + pattern);
    if (pattern.back() == '/') {
        // Inserting before the first shorter pattern keeps the list longest first: "/a/b/" lands
        // ahead of "/a/". Patterns of equal length cannot both begin the same path, so their order
        // does not matter.
        auto pos = std::find_if(table.subtrees.begin(), table.subtrees.end(),
                                [&](const std::string& p) { return p.size() < pattern.size(); });
        table.subtrees.insert(pos, pattern);
    }
    // The counters are made here so that dispatch only has to find them. This must come before the
    // next line, which moves the pattern away.
    table.requests.try_emplace(pattern);
    table.entries.emplace(std::move(pattern), std::move(handler));
    return Status::ok();
}

namespace {

// The entry for a path: the exact one, else the longest subtree prefix.
const std::pair<const std::string, Handler>* lookupEntry(const RouteTable& table, std::string_view path) {
    // The lock ends with this call, but the returned pointer stays good: map nodes do not move
    // when others are added, and no entry is removed here.
    std::shared_lock lock(table.lock);
    if (auto it = table.entries.find(path); it != table.entries.end()) return &*it;
    for (const auto& prefix : table.subtrees) {
        // "/img/" matches "/img/a" but not "/img", whose shorter substr differs. The find cannot
        // miss, as registerRoute adds both under one lock.
        if (path.substr(0, prefix.size()) == prefix) return &*table.entries.find(prefix);
    }
    return nullptr;
}

asio::awaitable<void> redirectTo(ResponseWriter& w, const Request& r, const std::string& cleaned) {
    std::string target = text::escapeURLPath(cleaned);
    if (!r.rawQuery.empty()) target += "?" + r.rawQuery;
    w.header().set("Location", target);
    const bool get = r.method == "GET";
    if (get || r.method == "HEAD") w.header().set("Content-Type", "text/html; charset=utf-8");
    w.writeHeader(301);
    if (get) {
        // The target carries the client's own path and query, so it is escaped before it goes into
        // the page.
        const std::string body = "<a href=\"" + text::escapeHTML(target) + "\">Moved Permanently</a>.\n\n";
        (void)co_await w.write(body);
    }
}

} // namespace

const Handler* lookupRoute(const RouteTable& table, std::string_view path) {
    const auto* entry = lookupEntry(table, path);
    return entry != nullptr ? &entry->second : nullptr;
}

asio::awaitable<void> dispatch(const RouteTable& table, ResponseWriter& w, Request& r, StatusClassCounts** counted) {
    if (table.gate && !co_await table.gate(w, r)) co_return;
    if (r.target == "*") {
        if (r.method == "OPTIONS") {
            w.writeHeader(200);
        } else {
            if (r.protoAtLeast(1, 1)) w.requireClose();
            w.writeHeader(400);
        }
        co_return;
    }
    if (r.method != "CONNECT") {
        std::string cleaned = cleanPath(r.path);
        // This comes before the lookup, so an unclean path is redirected even when no pattern
        // would take it.
        if (cleaned != r.path) {
            co_await redirectTo(w, r, cleaned);
            co_return;
        }
    }
    const auto* entry = lookupEntry(table, r.path);
    if (entry == nullptr) {
        co_await writeErrorReply(w, "404 page not found", 404);
        co_return;
    }
    if (counted != nullptr) {
        // Left untouched on the earlier returns, so the caller's starting value counts those
        // replies.
        if (auto it = table.requests.find(entry->first); it != table.requests.end()) *counted = &it->second;
    }
    co_await entry->second(w, r);
}

} // namespace hostpulse::http
