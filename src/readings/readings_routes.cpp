/*
 * Answers two JSON requests from a shared Collector: the latest snapshot, and the history,
 * optionally limited by the since value in the query. Each answer is built as a whole string
 * first, so that its exact length can go into the headers before the body is written. The handlers
 * hold the collector by reference, so it must outlive them.
 */
#include "readings/readings_routes.hpp"

#include <charconv>
#include <string>

#include "base/text.hpp"

namespace hostpulse::readings {

Result<std::optional<std::uint64_t>> parseSince(std::string_view rawQuery) {
    using Since = Result<std::optional<std::uint64_t>>;
    std::optional<std::uint64_t> since;
    bool valid = true;
    text::forEachQueryPair(rawQuery, [&](std::string_view key, std::optional<std::string_view> raw) {
        // One bad value settles the answer, even if a good one follows; among good ones the last
        // wins, so since=3&since=7 gives 7.
        if (key != "since" || !valid) return;
        const std::string_view value = raw.value_or(std::string_view{});
        std::uint64_t n = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        // from_chars takes no sign or leading blank here and may stop early, so the whole value
        // must be used up: "12x", "-1", "" and a number past 64 bits all fail.
        valid = !value.empty() && error == std::errc{} && stop == value.data() + value.size();
        since = n;
    });
    if (!valid) return Since::fail("since must be a step number, as the last answer's \"next\"");
    return Since::of(since);
}

namespace {

// Readings change every step: a cache must never answer for us.
void setJsonHeaders(http::ResponseWriter& w, std::size_t length) {
    w.header().set("Content-Type", "application/json");
    w.header().set("Cache-Control", "no-store");
    w.header().set("Content-Length", std::to_string(length));
}

asio::awaitable<void> answerReadings(Collector& collector, http::ResponseWriter& w) {
    markProcessTableWanted(collector);
    const auto snapshot = latestSnapshot(collector);
    const std::string body = snapshot ? readingsAnswer(*snapshot) : emptyReadingsAnswer(collector.stepSeconds);
    setJsonHeaders(w, body.size());
    (void)co_await w.write(body);
}

asio::awaitable<void> answerHistory(Collector& collector, http::ResponseWriter& w, http::Request& r) {
    const auto since = parseSince(r.rawQuery);
    if (!since) {
        co_await http::writeErrorReply(w, since.message(), 400);
        co_return;
    }
    const std::string body = historyAnswer(historySince(collector, since.value()));
    setJsonHeaders(w, body.size());
    (void)co_await w.write(body);
}

} // namespace

http::Handler readingsHandler(Collector& collector) {
    return [&collector](http::ResponseWriter& w, http::Request&) { return answerReadings(collector, w); };
}

http::Handler readingsHistoryHandler(Collector& collector) {
    return [&collector](http::ResponseWriter& w, http::Request& r) { return answerHistory(collector, w, r); };
}

} // namespace hostpulse::readings
