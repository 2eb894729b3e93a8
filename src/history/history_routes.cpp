#include "history/history_routes.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "runtime/blocking.hpp"
#include "base/json/json.hpp"
#include "history/history_feed.hpp"

namespace hostpulse::history {
namespace {

asio::awaitable<void> replaceFromBody(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                      http::Request& r) {
    // The body is read and decoded before the lock is taken.
    auto body = co_await http::readWholeBody(r);
    HistoricalData fresh;
    if (!body || !json::read(body.value(), fresh)) {
        co_await http::writeErrorReply(w, "Failed to decode JSON", 400);
        co_return;
    }
    // The whole file is rewritten: off the I/O threads.
    Status saved = co_await runBlocking(lane, [&store, &fresh] {
        std::lock_guard hold(store.historicalDataLock);
        replaceHistory(store, fresh);
        return saveHistoricalDataToFile(store);
    });
    if (!saved) {
        // The store keeps the new list either way.
        co_await http::writeErrorReply(w, "Failed to save historical data to file", 500);
        co_return;
    }
    w.writeHeader(200);
}

asio::awaitable<void> answerFromFile(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                     http::Request&) {
    Result<std::string> document = co_await runBlocking(lane, [&store] {
        std::lock_guard hold(store.historicalDataLock);
        if (Status loaded = loadHistoricalDataFromFile(store); !loaded) return Result<std::string>::fail(loaded);
        return historyAnswer(store);
    });
    if (!document) {
        co_await http::writeErrorReply(w, "Failed to load historical data from file", 500);
        co_return;
    }
    // Sent after the lock is released; a client that went away is no error of ours.
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(document.value());
}

asio::awaitable<void> answerSince(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                  http::Request& r) {
    const FeedPosition at = parseFeedPosition(r.rawQuery);
    Result<std::string> answer = co_await runBlocking(lane, [&store, &at] {
        std::lock_guard hold(store.historicalDataLock);
        return historySince(store, at);
    });
    if (!answer) {
        co_await http::writeErrorReply(w, "Failed to load historical data from file", 500);
        co_return;
    }
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(answer.value());
}

} // namespace

http::Handler serveHistorySince(HistoryStore& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) { return answerSince(store, lane, w, r); };
}

http::Handler saveHistoricalData(HistoryStore& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) { return replaceFromBody(store, lane, w, r); };
}

http::Handler serveHistoricalData(HistoryStore& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) { return answerFromFile(store, lane, w, r); };
}

} // namespace hostpulse::history
