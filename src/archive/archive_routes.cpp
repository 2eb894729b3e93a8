/*
 * Serves both archive queries along one path: the coroutine parses the query string, hands the
 * store work to the thread pool, and sends the reply once it resumes. The work returns a plain
 * Reply and does not touch the connection. Unusable parameters or series names give 400, a failed
 * store query 500. The handlers keep references to the store and the pool, so both must outlive
 * them.
 */
#include "archive/archive_routes.hpp"

#include "archive/answers.hpp"
#include "archive/query.hpp"
#include "archive/route_query.hpp"
#include "runtime/blocking.hpp"

namespace hostpulse::archive {
namespace {

// What the pool hands back to the coroutine. For a status other than 200, `body` is the error
// message and `format` is not used.
struct Reply {
    int status = 200;
    std::string body;
    AnswerFormat format = AnswerFormat::Json;
};

asio::awaitable<void> send(http::ResponseWriter& w, const Reply& reply) {
    if (reply.status != 200) {
        co_await http::writeErrorReply(w, reply.body, reply.status);
        co_return;
    }
    w.header().set("Content-Type", reply.format == AnswerFormat::Csv ? "text/csv; charset=utf-8" : "application/json");
    // Readings change every step: a cache must never answer for us.
    w.header().set("Cache-Control", "no-store");
    // The body is complete in memory, so its length is known; headers have to be set before the
    // write.
    w.header().set("Content-Length", std::to_string(reply.body.size()));
    (void)co_await w.write(reply.body);
}

Reply answerRange(Store& store, const RangeParameters& p) {
    // Resolved before the query, so a bad name ends in 400 without reading points.
    const auto names = resolveSeries(store, p.series);
    if (!names) return {400, names.message()};
    const auto answer = queryRange(store, {p.from, p.to, p.points, names.value()});
    if (!answer) return {500, "the store cannot be read: " + answer.message()};
    return {200, p.format == AnswerFormat::Csv ? rangeCsv(answer.value()) : rangeJson(answer.value()), p.format};
}

Reply answerProcesses(Store& store, const ProcessParameters& p) {
    const auto minutes = queryProcesses(store, p.from, p.to);
    if (!minutes) return {500, "the store cannot be read: " + minutes.message()};
    return {200, p.format == AnswerFormat::Csv ? processesCsv(minutes.value()) : processesJson(minutes.value()),
            p.format};
}

// Uses the clock from the store's settings, so parsing goes by the same time source the store is
// given.
std::int64_t nowOf(Store& store) { return static_cast<std::int64_t>(store.settings.now()); }

asio::awaitable<void> serveRange(Store& store, asio::thread_pool& lane, http::ResponseWriter& w, http::Request& r) {
    const auto parameters = parseRangeQuery(r.rawQuery, nowOf(store));
    if (!parameters) {
        co_await http::writeErrorReply(w, parameters.message(), 400);
        co_return;
    }
    // Held by the frame, the work refers to it: g++ 12 destroys a temporary
    // that owns memory twice when it is part of the co_await's expression.
    const RangeParameters& p = parameters.value();
    // The references hold because this frame owns `parameters` and stays suspended until the
    // work's result is back.
    auto work = [&store, &p] { return answerRange(store, p); };
    const Reply reply = co_await runBlocking(lane, work);
    co_await send(w, reply);
}

asio::awaitable<void> serveProcesses(Store& store, asio::thread_pool& lane, http::ResponseWriter& w, http::Request& r) {
    const auto parameters = parseProcessQuery(r.rawQuery, nowOf(store));
    if (!parameters) {
        co_await http::writeErrorReply(w, parameters.message(), 400);
        co_return;
    }
    const ProcessParameters& p = parameters.value();
    auto work = [&store, &p] { return answerProcesses(store, p); };
    const Reply reply = co_await runBlocking(lane, work);
    co_await send(w, reply);
}

} // namespace

http::Handler rangeHandler(Store& store, asio::thread_pool& lane) {
    // The lambda is no coroutine itself: `store` and `lane` are passed on as parameters, so the
    // running frame does not depend on the lambda's captures. `w` and `r` must live until the
    // awaitable finishes.
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) { return serveRange(store, lane, w, r); };
}

http::Handler processesHandler(Store& store, asio::thread_pool& lane) {
    return [&store, &lane](http::ResponseWriter& w, http::Request& r) { return serveProcesses(store, lane, w, r); };
}

} // namespace hostpulse::archive
