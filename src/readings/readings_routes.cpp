#include "readings/readings_routes.hpp"

#include <charconv>
#include <string>

namespace hostpulse::readings {

Result<std::optional<std::uint64_t>> parseSince(std::string_view rawQuery) {
    using Since = Result<std::optional<std::uint64_t>>;
    std::optional<std::uint64_t> since;
    while (!rawQuery.empty()) {
        const std::size_t end = rawQuery.find('&');
        const std::string_view pair = rawQuery.substr(0, end);
        rawQuery = end == std::string_view::npos ? std::string_view{} : rawQuery.substr(end + 1);
        if (pair.substr(0, pair.find('=')) != "since") continue;
        const std::string_view value = pair.find('=') == std::string_view::npos ? std::string_view{}
                                                                                : pair.substr(pair.find('=') + 1);
        std::uint64_t n = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || error != std::errc{} || stop != value.data() + value.size()) {
            return Since::fail("since must be a step number, as the last answer's \"next\"");
        }
        since = n;
    }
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
