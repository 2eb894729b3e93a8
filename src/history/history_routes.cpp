#include "history/history_routes.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/blocking.hpp"
#include "base/json/json.hpp"
#include "history/history_feed.hpp"
#include "os/memory_trim.hpp"

namespace hostpulse::history {
namespace {

// A body or an answer this large leaves enough free heap behind, once it is
// gone, to be worth handing back to the system (a whole history: megabytes).
constexpr std::size_t kLargeTransientBytes = std::size_t{1} << 20;

// Each route below returns the size of its body or answer, for this, after
// every buffer it used has been freed. The walk over the heap runs on the lane.
void handBackMemoryAfter(std::size_t transientBytes, asio::thread_pool& lane) {
    if (transientBytes >= kLargeTransientBytes) asio::post(lane, [] { os::returnFreeHeapMemory(); });
}

asio::awaitable<std::size_t> replaceFromBody(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                             http::Request& r) {
    // The body is read and decoded before the lock is taken.
    auto body = co_await http::readWholeBody(r);
    const std::size_t bodyBytes = body ? body.value().size() : 0;
    HistoricalData fresh;
    if (!body || !json::read(body.value(), fresh)) {
        co_await http::writeErrorReply(w, "Failed to decode JSON", 400);
        co_return bodyBytes;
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
        co_return bodyBytes;
    }
    w.writeHeader(200);
    co_return bodyBytes;
}

asio::awaitable<std::size_t> answerFromFile(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                            http::Request&) {
    Result<std::string> document = co_await runBlocking(lane, [&store] {
        std::lock_guard hold(store.historicalDataLock);
        if (Status loaded = loadHistoricalDataFromFile(store); !loaded) return Result<std::string>::fail(loaded);
        return historyAnswer(store);
    });
    if (!document) {
        co_await http::writeErrorReply(w, "Failed to load historical data from file", 500);
        co_return 0;
    }
    // Sent after the lock is released; a client that went away is no error of ours.
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(document.value());
    co_return document.value().size();
}

asio::awaitable<std::size_t> answerSince(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                         http::Request& r) {
    const FeedPosition at = parseFeedPosition(r.rawQuery);
    Result<std::string> answer = co_await runBlocking(lane, [&store, &at] {
        std::lock_guard hold(store.historicalDataLock);
        return historySince(store, at);
    });
    if (!answer) {
        co_await http::writeErrorReply(w, "Failed to load historical data from file", 500);
        co_return 0;
    }
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(answer.value());
    co_return answer.value().size();
}

template <auto route>
asio::awaitable<void> thenHandBackMemory(HistoryStore& store, asio::thread_pool& lane, http::ResponseWriter& w,
                                         http::Request& r) {
    const std::size_t transientBytes = co_await route(store, lane, w, r);
    handBackMemoryAfter(transientBytes, lane);
}

} // namespace

http::Handler serveHistorySince(HistoryStore& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) {
        return thenHandBackMemory<answerSince>(store, lane, w, r);
    };
}

http::Handler saveHistoricalData(HistoryStore& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) {
        return thenHandBackMemory<replaceFromBody>(store, lane, w, r);
    };
}

http::Handler serveHistoricalData(HistoryStore& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) {
        return thenHandBackMemory<answerFromFile>(store, lane, w, r);
    };
}

} // namespace hostpulse::history
